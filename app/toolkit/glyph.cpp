/*
 * Draws icons either as filled outlines taken from an icon font or as pixmaps rendered from a
 * QIcon. A font icon is kept as a character code: the font is loaded once, the outline for a code
 * is cached at the reference size, and outline() scales a copy for each drawing. paint() takes
 * this way when the code is not zero and otherwise uses the QIcon, tinted on request. toIcon()
 * runs the same painting into a pixmap.
 */
#include "toolkit/glyph.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QHash>
#include <QPainterPath>
#include <QPixmap>
#include <QRawFont>
#include <cmath>
#include <optional>

#include <dlfcn.h>

namespace toolkit {

namespace {
// Outlines are taken once per icon at this size and scaled to the size drawn.
constexpr qreal kReferenceSize = 240.0;
} // namespace

namespace icon_font {

// Tries the files in order and takes the first that parses as a font, so an unreadable or damaged
// file only moves the search on. Callers must check isValid(), as the last resort is an invalid
// font.
QRawFont load(const QStringList& files) {
    for (const QString& path : files) {
        if (path.isEmpty())
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QRawFont font(file.readAll(), kReferenceSize);
        if (font.isValid())
            return font;
    }
    // Installed on the system (Debian: fonts-material-design-icons-iconfont), found by fontconfig.
    // A family it does not know comes back as some other font, which is no icon font.
    QFont wanted(QString::fromLatin1(kFamily));
    wanted.setPixelSize(int(kReferenceSize));
    wanted.setStyleStrategy(QFont::NoFontMerging);
    QRawFont font = QRawFont::fromFont(wanted);
    if (font.isValid() && font.familyName().compare(QLatin1String(kFamily), Qt::CaseInsensitive) == 0)
        return font;
    return {};
}

} // namespace icon_font

namespace {

// The font file the program ships in its bundle: data/fonts/ beside the shared libraries.
QString bundledFontPath() {
    // dladdr() is asked about this function's own address, so it names the binary this code was
    // linked into, wherever that is installed. If that fails, the empty path is skipped by load().
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&bundledFontPath), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() +
           QStringLiteral("/data/fonts/MaterialIcons-Regular.ttf");
}

const QRawFont& iconFont() {
    // The outcome is kept for the whole run, even a failed one: a font installed later is not
    // picked up.
    static const QRawFont font = icon_font::load({bundledFontPath()});
    return font;
}

// The icon's outline at the reference size, in a square with its top left at the origin.
const QPainterPath& referenceOutline(char16_t code) {
    // An empty path is cached too, so a code without a glyph is looked up once. The returned
    // reference points into the hash, and a later insert may move the entry: use it before asking
    // for another code.
    static QHash<char16_t, QPainterPath> cache;
    auto it = cache.find(code);
    if (it != cache.end())
        return *it;
    QPainterPath path;
    const QRawFont& font = iconFont();
    if (font.isValid()) {
        // Glyph index 0 is the font's "missing" glyph, which would draw as a placeholder box, so
        // it leaves the path empty.
        const QList<quint32> glyphs = font.glyphIndexesForString(QString(QChar(code)));
        if (!glyphs.isEmpty() && glyphs.first() != 0) {
            // The set's glyphs fill the em square: advance = em, ascent + descent = em.
            path = font.pathForGlyph(glyphs.first());
            // Glyph paths have their baseline at y = 0 with the ink above it at negative y. Moving
            // down by the ascent puts the top of the em square at 0.
            path.translate(0, font.ascent());
        }
    }
    return *cache.insert(code, path);
}

MaterialIcon materialFor(Glyph::Builtin b) {
    using M = MaterialIcon;
    switch (b) {
    case Glyph::None: break;
    case Glyph::ChevronRight: return M::ChevronRight;
    case Glyph::ChevronLeft: return M::ChevronLeft;
    case Glyph::Search: return M::Search;
    case Glyph::CancelCircle: return M::Cancel;
    case Glyph::Close: return M::Close;
    case Glyph::Check: return M::Check;
    case Glyph::Plus: return M::Add;
    case Glyph::Minus: return M::Remove;
    case Glyph::Trash: return M::DeleteOutline;
    // Both pins share one icon; the constructor marks PinOff as struck, and paint() adds the
    // slash.
    case Glyph::Pin:
    case Glyph::PinOff: return M::PushPin;
    case Glyph::Archive: return M::Archive;
    case Glyph::Sidebar: return M::VerticalSplit;
    case Glyph::ArrowBack: return M::ArrowBack;
    case Glyph::Eye: return M::Visibility;
    case Glyph::EyeOff: return M::VisibilityOff;
    case Glyph::Settings: return M::Settings;
    case Glyph::Bell: return M::NotificationsNone;
    case Glyph::Person: return M::PersonOutline;
    case Glyph::Heart: return M::FavoriteBorder;
    case Glyph::Star: return M::StarBorder;
    case Glyph::Lock: return M::LockOutline;
    case Glyph::Mail: return M::MailOutline;
    case Glyph::Phone: return M::Phone;
    case Glyph::Cart: return M::ShoppingCart;
    case Glyph::Moon: return M::DarkMode;
    case Glyph::Globe: return M::Language;
    case Glyph::Logout: return M::Logout;
    case Glyph::Info: return M::InfoOutline;
    case Glyph::Refresh: return M::Refresh;
    }
    // Code 0 means "no icon of the set" to isNull(), materialIcon() and paint().
    return MaterialIcon(0);
}

} // namespace

Glyph::Glyph(Builtin b) : m_builtin(b), m_code(char16_t(materialFor(b))), m_struck(b == PinOff) {}

// m_builtin stays None here, but operator== does not compare it, so Glyph(Glyph::Close) equals
// Glyph(MaterialIcon::Close).
Glyph::Glyph(MaterialIcon icon) : m_code(char16_t(icon)) {}

std::optional<MaterialIcon> Glyph::materialIcon() const {
    return m_code ? std::optional<MaterialIcon>(MaterialIcon(m_code)) : std::nullopt;
}

bool Glyph::iconFontAvailable() { return iconFont().isValid(); }

QPainterPath Glyph::outline(MaterialIcon icon, qreal size) {
    QTransform scale;
    // A size of 24 scales by 24 / 240 = 0.1.
    scale.scale(size / kReferenceSize, size / kReferenceSize);
    return scale.map(referenceOutline(char16_t(icon)));
}

void Glyph::paint(QPainter& p, const QRectF& r, qreal size, const QColor& color) const
{
    if (isNull() || size <= 0 || color.alpha() == 0) return;
    // In a 40 wide rect a size of 24 starts 20 - 12 = 8 from the left.
    const QRectF box(r.center().x() - size / 2, r.center().y() - size / 2, size, size);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (m_code) {
        QPainterPath path = outline(MaterialIcon(m_code), size);
        path.translate(box.topLeft());
        if (m_struck) {
            // A slash through the icon, with a gap cut on either side so it reads on any ground.
            QPainterPath slash;
            slash.moveTo(box.left() + size * 0.12, box.top() + size * 0.12);
            slash.lineTo(box.right() - size * 0.12, box.bottom() - size * 0.12);
            QPainterPathStroker gap;
            gap.setWidth(size * 0.22);
            gap.setCapStyle(Qt::RoundCap);
            QPainterPathStroker line;
            line.setWidth(size * 0.09);
            line.setCapStyle(Qt::RoundCap);
            path = path.subtracted(gap.createStroke(slash)).united(line.createStroke(slash));
        }
        p.fillPath(path, color);
    } else {
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        // The pixmap is asked for in device pixels to stay sharp: size 24 at a ratio of 1.5 needs
        // 36.
        const int px = std::max(1, int(std::ceil(size * dpr)));
        QPixmap pm = m_icon.pixmap(QSize(px, px));
        if (m_tint) {
            QPainter tp(&pm);
            // SourceIn keeps the pixmap's alpha and replaces its colours, which turns the icon
            // into a mask.
            tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tp.fillRect(pm.rect(), color);
        }
        p.drawPixmap(box, pm, QRectF(pm.rect()));
    }
    p.restore();
}

QIcon Glyph::toIcon(int size) const {
    QPixmap pixmap(size, size);
    // A new QPixmap has undefined contents, so it is cleared first. A null glyph gives a fully
    // transparent icon.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paint(p, QRectF(0, 0, size, size), size, Qt::white);
    p.end();
    return QIcon(pixmap);
}

} // namespace toolkit

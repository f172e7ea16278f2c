#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

// The QR code of a payload (automatic version, level L): black modules on white, or a null image
// when the payload cannot be encoded.
QImage renderQrCode(const QString& payload, int moduleSize = 6, int quietModules = 2);

// Shows a QR image centred on a white rounded square.
class OrderQrView : public QWidget {
    Q_OBJECT
public:
    OrderQrView(const QString& payload, QWidget* parent = nullptr);
    const QImage& image() const { return m_image; }
    QString payload() const { return m_payload; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_payload;
    QImage m_image;
};

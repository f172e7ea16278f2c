#pragma once

#include <functional>
#include <optional>

#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "product/product_details_icons.h"
#include "product/values/product_details_values.h"
#include "services/product_record.h"
#include "utils/money.h"

class ProductDetailsModal;
class QScrollArea;
class NuvexButton;
class GranivoLoadingIndicator;

// What the opener hands the product sheet. Only `product` is required; the seller grid passes
// nothing else.
struct ProductDetailsModalParams {
    // The catalogue's record of the product, as the feed card shows it.
    catalogue::ProductPtr product{};
    // Told after the server confirmed a favourite toggle.
    std::function<void(qint64)> onFavoriteToggle{};
    // A notice for the sheet: the text, isError, isSuccess.
    std::function<void(const QString&, bool, bool)> onShowMessage{};
    // Told after a line was added to the cart.
    std::function<void()> onCartChanged{};
    // The opener's favourite ids, read live (the home page changes its list in place); empty: none.
    std::function<QList<qint64>()> favoriteIds{};
    std::optional<bool> isLoggedIn{};
    std::optional<QString> numberFormat{};
};

// One card of an information section.
struct ProductInfoRow {
    std::optional<ProductIcon> icon;
    QString title;
    QString value;
    bool operator==(const ProductInfoRow&) const = default;
};

// What the ingredients section shows; absent texts are empty here.
struct ProductIngredients {
    QString ingredients;
    QString origin;
    QString bioControlNr;
    QStringList features;
    QStringList allergens;
    bool isEmpty() const;
};

// The three groups of the shipping information, each possibly empty.
struct ProductShippingInfo {
    QList<ProductInfoRow> productInformation;
    QList<ProductInfoRow> deliveryInformation;
    QList<ProductInfoRow> tradeDetails;
    bool isEmpty() const { return productInformation.isEmpty() && deliveryInformation.isEmpty() && tradeDetails.isEmpty(); }
};

// The state of the product sheet: the record on screen, the loads, the favourite mark, the
// variant and gallery position, and the quantity keypad. Owned by its view; closing the sheet
// deletes it, and answers that arrive later are dropped.
class ProductDetailsModalState : public QObject {
    Q_OBJECT
public:
    ProductDetailsModalState(ProductDetailsModalParams params, ProductDetailsModal* view);

    const ProductDetailsModalParams& params() const { return m_params; }
    ProductDetailsModal* view() const { return m_view; }

    // ---- state ----------------------------------------------------------------------------
    bool isFavorite = false;
    // The sheet's own load of the record, read as the catalogue reads it; none until it answered.
    catalogue::ProductPtr loadedProduct;
    bool isLoading = true;
    bool isLoggedIn = false;
    int selectedVariantIndex = 0;
    int currentImageIndex = 0;
    std::optional<QString> sellerProfilePic;
    std::optional<QString> sellerBusinessName;

    // ---- keypad ---------------------------------------------------------------------------
    QString quantityInput;
    QString productUnit = QStringLiteral("kg");
    bool isMultiplierMode = false;
    QString multiplierInput;
    bool isConverterMode = false;
    QString converterInput;
    QString converterUnit = QStringLiteral("lbs");
    // Units per kilogram by unit name and alias, in table order.
    QList<QPair<QString, double>> unitFactors;

    // ---- set-up and loads -----------------------------------------------------------------
    // Once, when the sheet is first shown; none of the steps awaited.
    void startUp();
    bool hasStarted() const { return m_started; }
    QCoro::Task<void> checkLoginStatus();
    void initializeFavoriteState();
    QCoro::Task<void> loadProductDetails();
    QCoro::Task<void> loadSellerProfileImage(QString username);
    QCoro::Task<void> toggleFavorite();

    // ---- current product and variant ------------------------------------------------------
    // The record on screen: the sheet's load, else the opener's.
    catalogue::ProductPtr product() const;
    // What the texts and the sections show of it, read once.
    const product_values::SheetProduct& sheetProduct() const;
    // The chosen variant's of those; none when the record has no variant at the index.
    const product_values::SheetVariant* sheetVariant() const;
    // The chosen variant as the catalogue reads it (price, stock, always available, unit), and
    // its fields as sent; none when the record has no variant at the index.
    const catalogue::ProductVariant* shownVariant() const;
    // Stock and always-available as the catalogue reads them, so that the sheet and the feed card
    // agree: always available is in stock; otherwise the stock counts truncated ("12.5" is 12).
    bool isOutOfStock() const;
    // The variants of the loaded record (the selector and the gallery filter read only these).
    qsizetype loadedVariantCount() const;

    // The variant selector's tap: the variant and the first picture, in one refresh.
    void selectVariant(int index);
    // The gallery's page change.
    void setCurrentImageIndex(int index);

    // ---- screen texts -----------------------------------------------------------------------
    QString titleText() const;
    QString subtitleText() const;
    QString priceUnitText() const;
    QString locationText() const;
    QString sellerUsername() const;
    // Whether the product names its seller: only then does the seller row open a profile.
    bool hasSellerUsername() const;
    QString variantChipTitle(int index) const;
    QString formatDate(const QString& text) const;
    QString getStockText() const;
    QString formatPrice(const Money& value) const;

    // ---- information sections ---------------------------------------------------------------
    QList<ProductInfoRow> productDetailsRows() const;
    QList<ProductInfoRow> nutritionRows() const;
    ProductIngredients ingredientsData() const;
    ProductShippingInfo shippingInfo() const;
    // A tap on a card of a titled section: the value to the clipboard, a tick, "Code copied!".
    void copyInfoValue(const QString& value);

    // ---- gallery ----------------------------------------------------------------------------
    // The pictures of the chosen variant (all when none carries its mark).
    QList<catalogue::ImageEntry> shownImages() const;

    // ---- keypad -------------------------------------------------------------------------------
    // Empty entries in the variant's unit; the quantity entry starts at the minimum order.
    void resetKeypad();
    // The chosen variant's minimum order in its unit; none when it names none.
    std::optional<double> minimumOrder() const;
    // A key on the quantity entry while it still shows the starting minimum: the entry starts anew.
    void takeOverMinimum();
    // The entry the keys change in the current mode.
    QString& activeEntry();
    const QString& activeEntry() const;
    void pressDigit(const QString& digit);
    void pressDecimalPoint();
    void pressDelete();
    void pressModeKey();
    void chooseConverterUnit(const QString& unit);
    QString getDisplayValue() const;
    QString getConvertedValue() const;
    static QString normalizeUnit(const QString& unit);
    static double parseFlexibleDecimal(const QString& text);
    double unitFactor(const QString& unit) const;
    QCoro::Task<void> addToCartFromBottomSheet();
    // The last add's outcome, and whether one is running: the keypad stays open until an add has
    // succeeded, so that a failure never costs the entry.
    bool lastAddSucceeded = false;
    bool isAddingToCart = false;

signals:
    void changed();
    // The gallery's page changed (no redraw of the sheet).
    void imageIndexChanged(int index);

private:
    void refresh() { emit changed(); }
    bool m_minimumShown = false;   // the quantity entry holds the minimum it started with
    void showMessage(const QString& text, bool isError, bool isSuccess) const;

    ProductDetailsModalParams m_params;
    product_values::SheetProduct m_givenSheet;
    product_values::SheetProduct m_loadedSheet;
    QPointer<ProductDetailsModal> m_view;
    bool m_started = false;
};

// The product sheet. Drawn again from its state after every change of it.
class ProductDetailsModal : public QWidget {
    Q_OBJECT
public:
    static constexpr int actionBarHeight = 16 + 48 + 32;

    explicit ProductDetailsModal(ProductDetailsModalParams params, QWidget* parent = nullptr);

    // Opens the sheet through the sheet navigation, as the home page does (root navigator, at
    // most 95 % of the window height, no title). Returns at once.
    static ProductDetailsModal* open(QWidget* context, ProductDetailsModalParams params);

    ProductDetailsModalState* state() const { return m_state; }
    bool isDark() const;
    NuvexButton* actionButton() const { return m_action; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* content() const { return m_content; }

    // Pops the sheet from its page stack (does nothing when it is not on one).
    void closeSheet();
    // The keypad for the current variant; returns at once.
    void showQuantityBottomSheet();
    void openFullscreenImageViewer(const QList<catalogue::ImageEntry>& images, int initialIndex = 0);
    void openSellerProfile();

    // The seller profile sheet is built apart; whoever builds it installs its opener here.
    using SellerProfileOpener = std::function<void(QWidget* context, const QString& sellerId, const QString& sellerName)>;
    static void setSellerProfileOpener(SellerProfileOpener opener);

    // As tall as the sheet allows: the content scrolls inside it.
    QSize sizeHint() const override { return {480, 100000}; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A new language: the sheet takes its texts again (once, after every child heard of it).
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    bool m_languagePending = false;
    QWidget* buildContent(bool dark);
    QWidget* buildActionBar();
    QWidget* buildImageArea(bool dark);
    QWidget* buildVariantSelector(bool dark);
    QWidget* buildTitleBlock(bool dark);
    QWidget* buildLocationCard(bool dark);
    QWidget* buildStockBadge();
    QWidget* buildDescription(bool dark);
    QWidget* buildSellerCard(bool dark);
    QWidget* buildProductDetailsTable(bool dark);
    QWidget* buildNutritionTable(bool dark);
    QWidget* buildIngredientsSection(bool dark);
    QWidget* buildShippingInfo(bool dark);
    QWidget* buildNuvexSection(const QString& title, const QList<ProductInfoRow>& rows, bool dark);
    QWidget* buildInfoValueCard(std::optional<ProductIcon> icon, bool dark, const QString& title, const QString& value,
                                std::function<void()> onTap);
    void layoutChildren();

    ProductDetailsModalState* m_state;
    QWidget* m_body = nullptr;        // loading indicator or scroll area
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_actionBar = nullptr;
    NuvexButton* m_action = nullptr;
    int m_lastSelectedVariant = 0;
};

#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include <QCoro/QCoroTask>

#include "product/values/seller_profile_record.h"
#include "services/product_record.h"
#include "toolkit/glyph.h"
#include "toolkit/page_stack.h"

class NuvexButton;
class QVBoxLayout;

// The public profile of a product's seller, opened from the product sheet's seller row.
struct SellerProfileModal {
    QString sellerId;     // the seller's user name: follow key, chat partner, the name looked up
    QString sellerName;   // shown until the seller record offers a business name

    // Opens the sheet without a height limit; resolves when it closes.
    static QCoro::Task<toolkit::PageResult> show(QWidget* context, const QString& sellerId, const QString& sellerName);

    // How a tap on one of the seller's products opens it, after the sheet has closed. Unset, the
    // page that lives now opens it (the home page sets that opener while it is registered);
    // without either the sheet says the details are not available.
    using ProductOpener = std::function<void(QWidget* context, const catalogue::ProductPtr& product)>;
    static void setProductOpener(ProductOpener opener);
    static void setPageProductOpener(ProductOpener opener);
};

// The sheet itself: loads the seller's record and products, reads and toggles following.
class SellerProfileModalState : public QWidget {
    Q_OBJECT
public:
    explicit SellerProfileModalState(SellerProfileModal params, QWidget* parent = nullptr);

    // ---- state ----------------------------------------------------------------------------
    bool isLoading = true;
    bool isFollowing = false;
    bool isTogglingFollow = false;
    std::optional<seller_profile::SellerRecord> sellerData;

    const SellerProfileModal& params() const { return m_params; }

    // ---- operations -----------------------------------------------------------------------
    QCoro::Task<void> loadSellerProfile();
    QCoro::Task<void> checkFollowStatus();
    QCoro::Task<void> toggleFollow();
    QCoro::Task<void> addToFollowedUsers();
    QCoro::Task<void> removeFromFollowedUsers();
    QCoro::Task<void> followUserOnServer();
    QCoro::Task<void> unfollowUserOnServer();
    void openChat();
    void openProduct(const catalogue::ProductPtr& product);

    // The record's user name, else the seller id.
    QString shownUsername() const;
    QString getSellerLocation() const;
    QString getMemberSince() const;
    // The avatar's picture: decoded data URL or a web address to load; none otherwise.
    std::optional<QString> getProfileImageProvider() const;

    static constexpr int followSettleMs = 500;
    static constexpr int shownProducts = 5;
    // Scales the follow delay (1.0 = as shipped); the constant stays as it is.
    static void setTimeScaleForTesting(double factor);

    // ---- what is drawn, for tests -----------------------------------------------------------
    QString shownName() const { return m_shownName; }
    QString shownHandle() const { return m_shownHandle; }   // empty when hidden
    QStringList chipTexts() const { return m_chipTexts; }
    NuvexButton* followButton() const { return m_followButton; }
    NuvexButton* messageButton() const { return m_messageButton; }
    QWidget* contactCard() const { return m_contactCard; }
    QList<QWidget*> productRows() const { return m_productRows; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    QWidget* buildHeader(bool dark);
    QWidget* buildStatChip(toolkit::Glyph icon, bool dark, const QString& label, const QString& value);
    QWidget* buildContent(bool dark);
    QWidget* buildContactInfo(bool dark);
    QWidget* buildFlatRow(const QString& label, const QString& value, toolkit::Glyph icon, bool dark);
    QWidget* buildSellerProducts(bool dark);
    QWidget* buildProductThumb(const seller_profile::ListedProduct& product, bool dark);
    void showRecord(seller_profile::SellerRecord record);

    SellerProfileModal m_params;
    bool m_setUp = false;
    QVBoxLayout* m_root = nullptr;
    QWidget* m_content = nullptr;
    QString m_shownName;
    QString m_shownHandle;
    QStringList m_chipTexts;
    NuvexButton* m_followButton = nullptr;
    NuvexButton* m_messageButton = nullptr;
    QWidget* m_contactCard = nullptr;
    QList<QWidget*> m_productRows;
};

#pragma once

#include <optional>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "profile/values/address.h"

class NuvexButton;
class QVBoxLayout;

// The saved delivery addresses: the main one marked and first; add, edit, make main, delete.
class AddressesModal {
public:
    // Opens the book on the root navigator; heightShare is its maximum share of the window height
    // (none: no limit). Resolves when it closes.
    static QCoro::Task<void> open(QWidget* context, QString accessToken, std::optional<qreal> heightShare = 0.8);

    static constexpr int reopenDelayMs = 100;
    // Scales the two waits of the add flow (1.0 = as shipped).
    static void setTimeScaleForTesting(double factor);
};

class AddressesModalState : public QWidget {
    Q_OBJECT
public:
    AddressesModalState(QString accessToken, QWidget* opener, QWidget* parent = nullptr);
    ~AddressesModalState() override;

    const QString accessToken;
    QList<profile::Address> addresses;
    bool isLoading = true;
    // The last load failed: its sentence, shown where the addresses would be, with a retry.
    std::optional<QString> loadFailure;

    QCoro::Task<void> loadAddresses();
    // The main addresses first; the stored list keeps its order.
    QList<profile::Address> sortedAddresses() const;
    // The card's line: street with number, postal code and city, country; else the cleaned
    // one-line text.
    QString cardLine(const profile::Address& address) const;
    QString parseAndFormatAddress(const QString& text) const;

    QCoro::Task<void> showAddressActionsBottomSheet(profile::Address address);
    QCoro::Task<void> selectAddress(profile::Address address);
    QCoro::Task<void> editAddress(profile::Address address);
    QCoro::Task<void> deleteAddress(profile::Address address);
    QCoro::Task<void> showAddAddressDialog();

    // ---- what is drawn, for tests ----------------------------------------------------------
    NuvexButton* addButton() const { return m_add; }
    QList<QWidget*> cards() const;
    // The ellipsis button of the i-th card as drawn.
    NuvexButton* actionsButton(int card) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    QWidget* buildAddressesList(bool dark);
    QWidget* buildAddressCard(const profile::Address& address, bool dark);
    QWidget* buildEmptyState(bool dark);

    QPointer<QWidget> m_opener;
    bool m_setUp = false;
    QWidget* m_body = nullptr;
    NuvexButton* m_add = nullptr;
    QList<QPointer<QWidget>> m_cards;
    QList<QPointer<NuvexButton>> m_actionButtons;
};

// The actions of one address; closes with "main", "edit" or "delete".
class AddressActionsSheet : public QWidget {
    Q_OBJECT
public:
    AddressActionsSheet(bool isMain, QWidget* parent = nullptr);
    QWidget* row(const QString& action) const;
    void choose(const QString& action);

private:
    QHash<QString, QWidget*> m_rows;
};

// "Are you sure …": closes with true for Delete, false for Cancel.
class AddressDeleteConfirmSheet : public QWidget {
    Q_OBJECT
public:
    explicit AddressDeleteConfirmSheet(QWidget* parent = nullptr);
    NuvexButton* deleteButton() const { return m_delete; }
    NuvexButton* cancelButton() const { return m_cancel; }

private:
    NuvexButton* m_delete = nullptr;
    NuvexButton* m_cancel = nullptr;
};

#pragma once

#include <functional>

#include <array>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include "utils/money.h"

class QNetworkAccessManager;
class QNetworkReply;

// ---------------------------------------------------------------------------------------------
// Failures. Everything the backend client throws derives from ApiFailure; toString() is the
// printable form screens show (after removing a leading "Exception: ") and style M puts after
// "Network error: ". what() returns the same text as UTF-8.
// ---------------------------------------------------------------------------------------------
class ApiFailure : public std::exception {
public:
    virtual QString toString() const = 0;
    const char* what() const noexcept override;

private:
    mutable std::string m_what;
};

// A failure with one text: the server's "message" or the operation's own text. status is the
// HTTP status of a refused reply, 0 when the failure did not come from one.
class ApiException : public ApiFailure {
public:
    explicit ApiException(QString text, int status = 0, bool fromServer = false)
        : m_text(std::move(text)), m_status(status), m_fromServer(fromServer) {}
    const QString& text() const { return m_text; }
    int status() const { return m_status; }        // 0: no reply was judged
    // Whether text is the server's own sentence.
    bool isServerText() const { return m_fromServer; }
    QString toString() const override { return QStringLiteral("Exception: ") + m_text; }

private:
    QString m_text;
    int m_status = 0;
    bool m_fromServer = false;
};

// A failure an operation re-throws under its own words ("Virtual account generation failed: …").
// The printable form is the operation's; the failure it wraps is kept, so that a screen judges
// that one (the server's sentence, a transport failure) rather than the wrapper's text.
class WrappedApiException : public ApiException {
public:
    WrappedApiException(QString text, std::exception_ptr cause) : ApiException(std::move(text)), m_cause(std::move(cause)) {}
    const std::exception_ptr& cause() const { return m_cause; }

private:
    std::exception_ptr m_cause;
};

// No HTTP reply at all: no connection, failed name lookup, time-out, TLS or protocol failure.
class NetworkException : public ApiFailure {
public:
    enum class Kind { NoConnection, Timeout, Other };
    NetworkException(Kind kind, QString detail) : m_kind(kind), m_detail(std::move(detail)) {}
    Kind kind() const { return m_kind; }
    const QString& detail() const { return m_detail; }
    QString toString() const override;

private:
    Kind m_kind;
    QString m_detail;
};

// A reply body that is not the JSON the operation reads.
class FormatException : public ApiFailure {
public:
    explicit FormatException(QString detail, int status = 0) : m_detail(std::move(detail)), m_status(status) {}
    const QString& detail() const { return m_detail; }
    // The status of the reply whose body it was, 0 when unknown: a 502's HTML page is a server
    // failure before it is an unreadable body.
    int status() const { return m_status; }
    QString toString() const override { return QStringLiteral("FormatException: ") + m_detail; }

private:
    QString m_detail;
    int m_status = 0;
};

// Printable form of any exception (ApiFailure::toString, else what()).
QString printableFailure(const std::exception& failure);

// ---------------------------------------------------------------------------------------------
// Request frame: one description per request, sent by ApiService::send and judged by the style
// helpers below.
// ---------------------------------------------------------------------------------------------
enum class ApiAuth {
    None,              // no Authorization header
    Optional,          // header only while a token is held
    Required,          // no token: fail with noTokenText before any request
    RequiredNonEmpty,  // as Required; an empty token counts as none
    Given,             // the caller's token (ApiRequest::token)
};

namespace api_timeouts {
using namespace std::chrono_literals;
inline constexpr std::chrono::milliseconds none{0};
inline constexpr std::chrono::milliseconds short10s = 10s;
inline constexpr std::chrono::milliseconds medium20s = 20s;
inline constexpr std::chrono::milliseconds long30s = 30s;
}  // namespace api_timeouts

struct ApiRequest {
    // Every member has a default so that designated initialisers may leave any of them out.
    const char* verb = "GET";                       // GET, POST, PUT, DELETE, PATCH
    QString path{};                                 // after the base URL; query included; values
                                                    // inserted with ApiService::segment()
    ApiAuth auth = ApiAuth::None;
    QString noTokenText = QStringLiteral("Not authenticated");
    QString token{};                                // ApiAuth::Given only
    std::optional<QVariant> body{};                 // map or list sent as JSON; nullopt: no body
    std::chrono::milliseconds timeout = api_timeouts::none;   // none: as long as the transport
    QList<QPair<QByteArray, QByteArray>> headers{}; // extra headers (the no-cache pair of group reads)
    bool jsonContentType = true;                    // "Content-Type: application/json"
    // Sent as "Idempotency-Key" on a request that creates an order or moves money: one key per
    // user action, so that a resend of the same request (Qt resends a request whose connection
    // dropped, a POST too) is answered with the first reply instead of acting twice.
    QByteArray idempotencyKey{};
    // The caller reads the body its own way (the catalogue, on its worker): send() leaves it.
    bool readsBodyItself = false;
};

struct ApiReply {
    int status = 0;
    QByteArray body;          // raw bytes as received
    QByteArray contentType;   // the reply's Content-Type header

    QString text() const;     // body decoded by the content type's charset (UTF-8 when none)
    QVariant json() const;    // parsed body; throws FormatException
    QByteArray utf8() const;  // body as UTF-8 (converted from the content type's charset)
    QVariantMap jsonObject() const;   // parsed body that must be an object; throws FormatException

    // A large JSON body is read on a worker thread as it arrives (ApiService::send), so that no
    // screen's reply holds up the window; json() then gives that reading.
    struct Parsed {
        bool ok = false;
        QVariant value;
        QString error;
    };
    std::shared_ptr<const Parsed> parsed{};
};

// Which statuses a style-T row accepts and how its failure text is chosen.
struct ApiFailureRule {
    QString defaultText{};
    std::array<int, 4> accepted{200};   // unused places stay 0
    bool messageThenError = false;   // also try "error" when "message" is absent or null
};

// Copies the session id when an operation starts; sessionChanged() tells (and logs) whether a
// sign-in or sign-out happened since. Take it before anything is awaited.
class ApiSessionGuard {
public:
    explicit ApiSessionGuard(QString operation);
    bool sessionChanged() const;
    const QString& sessionAtStart() const { return m_session; }

private:
    QString m_operation;
    QString m_session;
};

// Values of the registration body; nullopt is sent as JSON null (profileImage: key left out).
struct ApiRegistration {
    std::optional<QString> name, family, email, password, phone, address, username;
    std::optional<QDate> birthdate;
    std::optional<QString> companyName, companyWebsite, companyDescription, businessSize, country, taxId;
    std::optional<QString> profileImage;   // a data URL
};

// Named values of a profile update; only given values are sent.
struct ApiProfileUpdate {
    std::optional<QString> username, name, email, phone, birthdate, address, street, houseNumber,
        postalCode, city, country, businessName, businessDescription, businessSize, businessCountry;
};

// Values of a saved address; nullopt is sent as JSON null.
struct ApiAddress {
    std::optional<QString> address, country;
    std::optional<bool> isSelected;
    std::optional<QString> city, houseNumber;
    std::optional<double> lat, lng;
    std::optional<QString> street, zipCode;
};

class ApiService {
public:
    ApiService() = delete;

    // --- set-up ---------------------------------------------------------------------------
    static void setNetworkAccessManager(QNetworkAccessManager* manager);   // not owned
    static QNetworkAccessManager* networkAccessManager();                   // created on first use
    static void setBaseUrlForTesting(const QString& baseUrl);              // empty: AppConfig::apiUrl
    static QString baseUrl();
    // Multiplies every time-out (tests shorten 10 s to 100 ms with 0.01); 1 restores.
    static void setTimeoutScaleForTesting(double scale);
    // Runs on the worker thread before it reads a large body (tests see where it is read).
    static void setParseHookForTesting(std::function<void()> hook);
    static std::chrono::milliseconds effectiveTimeout(std::chrono::milliseconds timeout);
    static void resetForTesting();   // no token, session id ""

    // --- token store ------------------------------------------------------------------------
    static QCoro::Task<std::optional<QString>> getToken();
    static QCoro::Task<void> saveTokenForLogin(const QString& token);   // new session id
    static void setAccessToken(const QString& token);                   // same, synchronously
    static QCoro::Task<void> saveToken(const QString& token);           // session id unchanged
    static QCoro::Task<void> clearToken();
    static std::optional<QString> currentUsername();
    static QCoro::Task<bool> isLoggedInAsync();
    static bool hasToken();
    static QString sessionId();

    // --- request frame (shared by every operation file) --------------------------------------
    // Percent-encodes one path segment or query value as a URI component.
    static QString segment(const QString& value);
    // A new random key for ApiRequest::idempotencyKey.
    static QByteArray newIdempotencyKey();
    // Applies the auth rule (throws ApiException(noTokenText) before any request), sends, waits
    // up to the time-out. Throws NetworkException for no reply; any HTTP status is returned.
    static QCoro::Task<ApiReply> send(ApiRequest request);
    // Status and body of a finished reply; NetworkException when there is no whole reply: no
    // HTTP status, or a connection that failed after the headers (the body was cut off).
    // consumed: bytes of the body already read off the reply (a streamed download).
    static ApiReply takeReply(QNetworkReply* reply, const QString& label, qint64 consumed = 0);
    // Style T: accepted status → parsed object; other → ApiException(failure text).
    static QVariantMap acceptT(const ApiReply& reply, const ApiFailureRule& rule);
    static QCoro::Task<QVariantMap> requestT(ApiRequest request, ApiFailureRule rule);
    // Style M: never throws; no token → {success false, message noTokenText}; any failure is
    // logged after logLine and becomes {success false, message "Network error: " + printable}.
    static QCoro::Task<QVariantMap> requestM(ApiRequest request, QString logLine);
    // Style R: parsed body whatever the status; failures logged after logLine and rethrown.
    static QCoro::Task<QVariantMap> requestR(ApiRequest request, QString logLine);
    // The style-T failure text of a parsed body.
    static QString failureText(const QVariant& body, const ApiFailureRule& rule);
    // The server's own failure sentence in a parsed body, as the rule picks it; none when the
    // body carries none.
    static std::optional<QString> serverFailureText(const QVariant& body, const ApiFailureRule& rule);
    // {success: false, message: text}
    static QVariantMap failureMap(const QString& message);

    // --- account and sign-in ----------------------------------------------------------------
    static QCoro::Task<QVariantMap> login(QString identifier, QString password);
    static QCoro::Task<QVariantMap> verify2FA(QString username, QString code);
    static QCoro::Task<QVariantMap> sendLoginEmailCode(QString username);
    static QCoro::Task<QVariantMap> verifyLoginEmailCode(QString username, QString code);
    // The sign-in record behind a browser sign-in's callback code (one use, short-lived).
    static QCoro::Task<QVariantMap> redeemSignInLink(QString code);
    static QCoro::Task<QVariantMap> registerUser(ApiRegistration values);   // "register"
    static QCoro::Task<QVariantMap> verifyEmail(QString email, QString code);
    static QCoro::Task<QVariantMap> resendVerificationCode(QString email);
    static QCoro::Task<QVariantMap> checkUsernameAvailability(QString username);
    static QCoro::Task<QVariantMap> requestPasswordReset(QString email);
    static QCoro::Task<QVariantMap> resetPassword(QString email, QString code, QString newPassword);
    static QCoro::Task<QVariantMap> changePassword(QString token, QString currentPassword,
                                                   QString newPassword);
    static QCoro::Task<QVariantMap> deleteAccount(QString password);
    static QCoro::Task<QVariantMap> disable2FA();
    static QCoro::Task<QVariantMap> save2FACode(QString code);

    // --- user and social --------------------------------------------------------------------
    static QCoro::Task<std::optional<QVariantMap>> getUserProfile();   // none: session changed
    static QCoro::Task<QVariantMap> updateUserProfile(std::optional<QString> profileImage,
                                                      ApiProfileUpdate values = {});
    static QCoro::Task<QVariantMap> updateUserSettings(QVariantMap settings);
    static QCoro::Task<std::optional<QVariantMap>> getUserByUsername(QString username);
    static QCoro::Task<QVariantMap> followUser(QString username);
    static QCoro::Task<QVariantMap> unfollowUser(QString username);
    static QCoro::Task<QVariantMap> getFollowedUsers();

    // --- catalogue, cart and favourites -----------------------------------------------------
    static QCoro::Task<QVariantMap> getProducts();
    // The catalogue request with the reading of its body left to read (which may hand it to another
    // thread); a failure of either is reported as getProducts reports it.
    static QCoro::Task<void> getProductsWith(std::function<QCoro::Task<void>(const ApiReply&)> read);
    static QCoro::Task<QVariantMap> getProduct(qint64 productId);
    static QCoro::Task<QVariantMap> incrementProductView(qint64 productId);
    static QCoro::Task<QVariantMap> getCart();
    static QCoro::Task<QVariantMap> getCartSummary();
    static QCoro::Task<QVariantMap> addToCart(qint64 productId, qint64 variantIdx, double quantity);
    // quantity in hundredths of the unit
    static QCoro::Task<QVariantMap> updateCartQuantity(qint64 productId, qint64 quantity,
                                                       qint64 variantIdx);
    static QCoro::Task<QVariantMap> removeFromCart(qint64 productId, qint64 variantIdx);
    static QCoro::Task<QVariantMap> clearCart();
    static QCoro::Task<QVariantMap> getFavorites();
    static QCoro::Task<QVariantMap> addToFavorites(qint64 productId);
    static QCoro::Task<QVariantMap> removeFromFavorites(qint64 productId);
    static QCoro::Task<QVariantMap> getReviewStatus(qint64 orderId);
    static QCoro::Task<QVariantMap> sendMessage(QString message, qint64 orderId,
                                                QString recipientType);

    // --- addresses --------------------------------------------------------------------------
    // The saved addresses; a failed read gives none unless loudly is set, when it throws (a screen
    // that lists them must not show a failure as "no addresses").
    static QCoro::Task<QVariantList> getUserAddresses(bool loudly = false);
    static QCoro::Task<QVariantMap> getAddresses(QString token);
    static QCoro::Task<QVariantMap> addAddress(QString token, ApiAddress address);
    static QCoro::Task<QVariantMap> updateAddress(QString token, qint64 addressId, ApiAddress address);
    static QCoro::Task<QVariantMap> deleteAddress(QString token, qint64 addressId);
    static QCoro::Task<QVariantMap> setMainAddress(QString token, qint64 addressId);

    // --- purchasing groups ------------------------------------------------------------------
    static QCoro::Task<QVariantMap> getGroups();
    static QCoro::Task<QVariantMap> createGroup(QString description, QString name);
    static QCoro::Task<QVariantMap> joinGroupByCode(QString inviteCode);
    static QCoro::Task<QVariantMap> leaveGroup(qint64 groupId);
    static QCoro::Task<QVariantMap> deleteGroup(qint64 groupId);
    static QCoro::Task<QVariantMap> requestPurchaseApproval(qint64 groupId, QVariantList cartItems,
                                                            std::optional<QVariantMap> shippingAddress,
                                                            Money shippingCost, Money totalAmount);
    static QCoro::Task<QVariantMap> getPendingApprovals();
    static QCoro::Task<QVariantMap> processPurchaseApproval(qint64 groupId, qint64 approvalId,
                                                            QString status);

    // === BEGIN part-two operations (orders, payments, wallet, net terms, delivery service) ===
    // Appended by the second backend-client engineer; implemented in api_service_orders.cpp,
    // api_service_payments.cpp, api_service_wallet.cpp, api_service_net_terms.cpp and
    // api_service_delivery.cpp.

    // --- orders ---------------------------------------------------------------------------
    // An invoice as the server sent it: the document's bytes and the reply's content type.
    struct InvoicePdf {
        QByteArray bytes;
        QByteArray contentType;
    };
    // idempotencyKey: the press's own key, kept across retries of that press; empty: a new one.
    static QCoro::Task<QVariantMap> createOrder(QVariantMap order, QString token, QByteArray idempotencyKey = {});
    static QCoro::Task<void> sendOrderNotification(QString token, QString orderId, QString productName,
                                                   Money totalAmount);
    static QCoro::Task<QVariantMap> getOrder(qint64 orderId);
    // The list's orders reach the orders store either way. A caller that reads only the store
    // asks for the reply with the orders as ids ({"id": n} each), so that the long list's reading
    // is let go on a worker, not on the window's thread.
    enum class OrdersInReply { Whole, IdsOnly };
    static QCoro::Task<QVariantMap> getUserOrders(OrdersInReply inReply = OrdersInReply::Whole);
    static QCoro::Task<QVariantMap> closeOrder(qint64 orderId);
    static QCoro::Task<QVariantMap> markOrderAsReceived(qint64 orderId);
    static QCoro::Task<QVariantMap> syncOrderStatusesWithStripe();
    // The order's product invoice; with driver true the delivery service's invoice of its transport.
    static QCoro::Task<InvoicePdf> downloadInvoicePdf(qint64 orderId, bool driver = false);
    static QCoro::Task<QVariantMap> sendInvoiceEmail(qint64 orderId);

    // --- card payment and saved methods -----------------------------------------------------
    // A refusal (a declined card) is thrown as an ApiException carrying the reply's status.
    static QCoro::Task<QVariantMap> createStripePayment(QVariantMap paymentRequest, QString token, QByteArray idempotencyKey = {});
    static QCoro::Task<QVariantMap> saveCard(QString cardNumber, QString cardholderName, QString cvc,
                                             int expMonth, int expYear);
    static QCoro::Task<QVariantMap> saveSepaAccount(QString accountHolderName, std::optional<QString> bankName,
                                                    QString iban);
    static QCoro::Task<QVariantMap> saveAchAccount(QString accountHolderName, QString accountNumber,
                                                   QString routingNumber,
                                                   QString paymentType = QStringLiteral("ach"));
    static QCoro::Task<QVariantMap> saveWiseAccount(QString accountHolderName, QString email);
    static QCoro::Task<QVariantList> getPaymentMethods();
    static QCoro::Task<QVariantList> getUserPaymentMethods();
    static QCoro::Task<QVariantList> getSavedCards(QString token);
    static QCoro::Task<QVariantMap> getPaymentDefaults();
    static QCoro::Task<QVariantMap> setPaymentDefaults(std::optional<QString> defaultProduct = std::nullopt,
                                                       std::optional<QString> defaultShipping = std::nullopt);

    // --- wallet -----------------------------------------------------------------------------
    static QCoro::Task<QVariantMap> getWallet();
    static QCoro::Task<QVariantMap> topUpWallet(std::optional<QString> paymentMethodId, Money amount);
    static QCoro::Task<QVariantMap> payFromWallet(Money amount);
    static QCoro::Task<QVariantList> getTransactions();

    // --- net terms and business ---------------------------------------------------------------
    static QCoro::Task<QVariantMap> getPaymentTermsStatus();
    static QCoro::Task<QVariantMap> getMonthlyPaymentTermsUsage(QString token);
    static QCoro::Task<QVariantMap> generateVirtualAccount(QString token, QString paymentType,
                                                           QString businessName, QString businessEmail,
                                                           QString countryCode);
    static QCoro::Task<QVariantMap> checkBusinessEligibility(QString token, QString taxId, QString businessPhone);
    static QCoro::Task<QVariantMap> submitBusinessVerification(QString token, QString businessEmail,
                                                               QString businessName, QString businessPhone,
                                                               QString city, QString country, QString dunsNumber,
                                                               QString houseNumber, QString postalCode,
                                                               QString street, QString taxId);
    static QCoro::Task<QVariantMap> verifyBusinessRealtime(QString businessName, QString city, QString country,
                                                           QString dunsNumber, QString postalCode, QString taxId);
    static QCoro::Task<void> schedulePaymentReminder(QString token, QString businessName, QString customerEmail,
                                                     QDateTime dueDate, QString orderId, QDateTime reminderDate,
                                                     Money totalAmount);

    // --- delivery service -------------------------------------------------------------------
    static QCoro::Task<QVariantMap> getOrderAuction(qint64 orderId);
    static QCoro::Task<QVariantMap> startDriverAuction(qint64 orderId, int durationMinutes = 60,
                                                       std::optional<Money> maxBidPrice = std::nullopt,
                                                       std::optional<Money> autoAcceptThreshold = std::nullopt,
                                                       bool zentoAiEnabled = false,
                                                       std::optional<qint64> minBids = std::nullopt);
    // Ids as integers or numeric text; anything else counts as 0 and is refused.
    static QCoro::Task<QVariantMap> acceptDriverBid(QVariant orderId, QVariant bidId);
    static QCoro::Task<QVariantMap> getShippingInfo(QVariant orderId, QVariant bidId);
    static QCoro::Task<QVariantMap> cancelDriverAuction(qint64 orderId);
    static QCoro::Task<QVariantMap> resetDriverAuction(qint64 orderId);
    static QCoro::Task<QVariantMap> zentoAiPickBestDriver(qint64 orderId);
    static QCoro::Task<QVariantMap> setMovantaEnabled(qint64 orderId);
    static QCoro::Task<QVariantMap> getAvailableDrivers(qint64 orderId, double radiusKm, bool includeOccupied = false);
    static QCoro::Task<QVariantMap> selectDriverDirectly(qint64 orderId, qint64 driverId,
                                                         std::optional<qint64> sectionIndex,
                                                         std::optional<Money> shippingAmount,
                                                         std::optional<double> splitRemainingQuantity = std::nullopt,
                                                         std::optional<QString> splitUnit = std::nullopt);
    static QCoro::Task<QVariantMap> splitAuctionOrder(qint64 auctionId, qint64 sectionIndex, QString unit,
                                                      double overflowQuantity, double sectionCapacity);
    // The buyer's own split of an order without a driver: the overflow becomes a new order, no auction starts.
    static QCoro::Task<QVariantMap> splitOrder(qint64 orderId, QString unit, double overflowQuantity);
    static QCoro::Task<QVariantMap> getDriverLocation(qint64 orderId);
    // The order id as the order record holds it (number or numeric text).
    // A saved method's id charges that method; without one the backend takes the default of the type.
    static QCoro::Task<QVariantMap> chargeShippingPayment(QVariant orderId, QString paymentType,
                                                          std::optional<QString> sellerUsername,
                                                          std::optional<QString> paymentMethodId = std::nullopt);
    static QCoro::Task<QVariantMap> payBuyerWaitingCharges(QVariant orderId);
    // === END part-two operations ===
};

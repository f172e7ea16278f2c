#pragma once

#include <QDate>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

class MyHomePage;

// The home page's state. Registers itself as the one home page while it lives.
class MyHomePageState : public QObject {
    Q_OBJECT
public:
    explicit MyHomePageState(MyHomePage* page);
    ~MyHomePageState() override;

    static MyHomePageState* registered();

    void initState();
    // Ends the registration; the page calls it when it is torn down.
    void dispose();
    // The page is still on screen (it has not been torn down).
    bool mounted() const { return !m_page.isNull(); }

    // Display preferences, filled by loadAppearanceSettings.
    QString themeSetting;
    QString textSizeSetting;
    QString languageSetting;
    QString numberFormat;
    QString currency;
    bool dockEnabled = true;
    QString distanceUnit;
    QString weightUnit;
    // One of "MM/dd/yyyy", "yyyy-MM-dd", "dd-MM-yyyy", "dd/MM/yyyy", "dd.MM.yyyy" or "system";
    // empty until loaded.
    QString dateFormat;

    QCoro::Task<void> loadAppearanceSettings();
    // The date pattern in force; "system" chooses by the platform locale's country.
    QString resolveDateFormat() const;
    static QString formatDatePreview(const QDate& date, const QString& format);

signals:
    void changed();

private:
    QPointer<MyHomePage> m_page;
};

// The home page. The workspace comes later; for now it is an empty page.
class MyHomePage : public QWidget {
    Q_OBJECT
public:
    explicit MyHomePage(QWidget* parent = nullptr);
    ~MyHomePage() override;

    MyHomePageState* state() const { return m_state; }

private:
    MyHomePageState* m_state = nullptr;
};

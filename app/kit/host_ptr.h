#pragma once

#include <QPointer>
#include <QWidget>

// A sheet's host interface held by what may outlive the sheet (a reply awaited, a sub-sheet): it
// answers while the sheet's widget (Host::sheetWidget()) lives, as a QPointer does.
template <class Host>
class HostPtr {
public:
    HostPtr(Host* host = nullptr) : m_host(host), m_alive(host ? host->sheetWidget() : nullptr) {}
    template <class Other>
    HostPtr(const HostPtr<Other>& other) : m_host(other.data()), m_alive(m_host ? m_host->sheetWidget() : nullptr) {}
    Host* data() const { return m_alive ? m_host : nullptr; }
    Host* operator->() const { return data(); }
    Host& operator*() const { return *data(); }
    operator Host*() const { return data(); }
    // The sheet's widget while it lives: the parent and context of what is shown for it.
    operator QWidget*() const { return m_alive.data(); }
    QWidget* widget() const { return m_alive.data(); }
    explicit operator bool() const { return !m_alive.isNull(); }

private:
    Host* m_host;
    QPointer<QWidget> m_alive;
};

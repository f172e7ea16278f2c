#include "cart/values/cart_store.h"

#include <QPointer>

namespace {
QPointer<CartStore> g_current;
}  // namespace

CartStore::CartStore(QObject* parent) : QObject(parent) { g_current = this; }

CartStore::~CartStore() {
    if (g_current == this)
        g_current = nullptr;
}

CartStore* CartStore::current() { return g_current; }

void CartStore::setCount(int count) {
    count = qMax(0, count);
    if (count == m_count)
        return;
    m_count = count;
    emit countChanged(m_count);
}

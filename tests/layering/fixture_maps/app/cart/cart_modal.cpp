// typed
void show(const CartLine& line) { const QVariantMap raw = line.extra; }

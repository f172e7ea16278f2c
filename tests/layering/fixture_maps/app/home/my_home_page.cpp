// Passes on a map through toMap() without ever naming the map type.
void MyHomePage::take(const QVariant* v) { use(v->toMap()); }

// Declares a free function with the map type as both result and parameter.
QVariantMap readLine(const QVariantMap& m);

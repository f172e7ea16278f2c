/* Takes one untyped value and declares an untyped list as result. */
QVariantList items(const QVariant& v);

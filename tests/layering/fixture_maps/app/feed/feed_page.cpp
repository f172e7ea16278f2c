// Declares a typed list parameter, beside a type whose name merely resembles another.
void FeedPage::load(const QList<Product>& products);
// The map type's name sits inside a longer identifier, so a plain substring search would match
// here.
struct MyQVariantMapper {};

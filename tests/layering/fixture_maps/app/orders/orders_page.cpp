// Declares a page method that receives its untyped map by value.
void OrdersPage::load(QVariantMap reply);

/*
 * Tells a real text from a missing one; the comparison is exact, so "Null" counts as usable.
 */
#include "product/values/product_details_values.h"

namespace product_values {

bool isUsable(const QString& text) {
    return !text.isEmpty() && text != QLatin1String("null");
}

}  // namespace product_values

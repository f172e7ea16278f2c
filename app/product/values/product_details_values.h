#pragma once

#include <QString>

#include "services/product_details.h"

// The product sheet's record is the catalogue's details of the product, read at the seam.
namespace product_values {

using Field = catalogue::DetailField;
using SheetVariant = catalogue::VariantDetails;
using SheetProduct = catalogue::ProductDetails;

// Neither empty nor the text "null".
bool isUsable(const QString& text);

}  // namespace product_values

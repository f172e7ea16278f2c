// The same helper name with another signature: in one group with a_sheet.cpp, a call could pick
// either overload.
static double label(double size) { return size / 2; }
double sheetB() { return label(3.0); }

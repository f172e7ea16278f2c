// A screen's own helper, named as another screen's is.
namespace {
int label(int size) { return size * 2; }
} // namespace
int sheetA() { return label(3); }

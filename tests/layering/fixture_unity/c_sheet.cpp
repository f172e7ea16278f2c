// Helpers of its own names only.
namespace {
int caption(int size) { return size + 1; }
} // namespace
int sheetC() { return caption(3); }

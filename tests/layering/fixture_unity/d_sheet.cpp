// A file-scope using-directive reaches every later source of its group.
namespace shapes {
inline int edge(int n) { return n; }
} // namespace shapes
using namespace shapes;
int sheetD() { return edge(4); }

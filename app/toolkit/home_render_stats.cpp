/*
 * Keeps the counters in variables private to this file, which grow until reset().
 */
#include "toolkit/home_render_stats.h"

namespace home_render_stats {
namespace {
int g_workspace = 0;
QMap<QString, int> g_builds;
QMap<QString, int> g_renders;
} // namespace

void countWorkspaceRender() { ++g_workspace; }
// operator[] inserts 0 for a page not seen before, so its first count is 1.
void countPageBuild(const QString& page) { ++g_builds[page]; }
void countPageRender(const QString& page) { ++g_renders[page]; }

int workspaceRenders() { return g_workspace; }
QMap<QString, int> pageBuilds() { return g_builds; }
QMap<QString, int> pageRenders() { return g_renders; }

void reset() {
    g_workspace = 0;
    g_builds.clear();
    g_renders.clear();
}

} // namespace home_render_stats

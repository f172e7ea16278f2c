#pragma once

#include <QMap>
#include <QString>

// Counts how often the workspace and each of its pages are built and drawn, so a benchmark can
// show what a change of the home state costs. Counting is a map insert; nothing reads it in the
// program itself.
namespace home_render_stats {

void countWorkspaceRender();
void countPageBuild(const QString& page);
void countPageRender(const QString& page);

int workspaceRenders();
QMap<QString, int> pageBuilds();
QMap<QString, int> pageRenders();
void reset();

} // namespace home_render_stats

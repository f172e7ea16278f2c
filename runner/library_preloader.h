#pragma once

#include <string>
#include <thread>
#include <vector>

// The libraries an ELF shared object names in its dynamic section (DT_NEEDED), in order; empty
// when the file cannot be read or is not a 64-bit shared object of this machine.
std::vector<std::string> NeededLibraries(const std::string& path);

// Of the libraries the application library needs, those a thread may map before the application
// object exists: the system's. Ours (libgranivo_*, or any lying in programFolder) are left out:
// their initialisers register start-up functions with Qt, which must run on the window thread.
std::vector<std::string> PreloadableLibraries(const std::vector<std::string>& needed,
                                              const std::string& programFolder);

// Maps and relocates the system libraries of the application library on a thread of its own
// while the window thread finishes the application object and creates the window; the engine's
// load of the application library then only binds them. Made before the application object,
// which starts the thread; the destructor waits for it.
class LibraryPreloader {
public:
    LibraryPreloader(std::string applicationLibrary, std::string programFolder);
    ~LibraryPreloader();
    LibraryPreloader(const LibraryPreloader&) = delete;
    LibraryPreloader& operator=(const LibraryPreloader&) = delete;

private:
    void start();

    const std::string m_applicationLibrary;
    const std::string m_programFolder;
    std::thread m_thread;
};

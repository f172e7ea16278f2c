#pragma once

#include <string>
#include <thread>
#include <vector>

// The libraries an ELF shared object names in its dynamic section (DT_NEEDED), in order; empty
// when the file cannot be read or is not a 64-bit shared object of this machine.
std::vector<std::string> NeededLibraries(const std::string& path);

// Of the libraries the application library needs, those a second thread may map: the system's. Ours (libgranivo_*, or any lying in programFolder) are left out:
// their initialisers register start-up functions with Qt, which must run on the window thread.
std::vector<std::string> PreloadableLibraries(const std::vector<std::string>& needed,
                                              const std::string& programFolder);

// Maps and relocates the system libraries of the application library on a thread of its own
// while the window thread asks for a running program and creates the window; the engine's load
// of the application library then only binds them. Made once the application object exists: the
// object's own plug-in loads (platform, input method) then do not wait behind the loader's lock.
// The destructor waits for the thread.
class LibraryPreloader {
public:
    LibraryPreloader(const std::string& applicationLibrary, const std::string& programFolder);
    ~LibraryPreloader();
    LibraryPreloader(const LibraryPreloader&) = delete;
    LibraryPreloader& operator=(const LibraryPreloader&) = delete;

private:
    std::thread m_thread;
};

/*
 * Finds the libraries an ELF shared object needs by reading its dynamic section from a mapping of
 * the file, without loading the object itself. The names pass through a filter that drops the
 * program's own libraries, and a separate thread opens the rest one by one. A file that does not
 * parse yields no names, so the thread then has nothing to open.
 */
#include "library_preloader.h"

#include "engine/startup_trace.h"

#include <cstring>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

#if defined(__x86_64__)
constexpr unsigned kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kMachine = EM_AARCH64;
#else
// With EM_NONE the header check accepts an object of whatever machine.
constexpr unsigned kMachine = EM_NONE; // any
#endif

// A read-only view of a whole file.
class MappedFile {
public:
    explicit MappedFile(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        // An empty file is left out because mmap rejects a length of zero. On failure m_data stays
        // null, and at() then answers null to every request.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            // The mapping outlives the descriptor, which is closed below in either case.
            void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                m_data = static_cast<const unsigned char*>(p);
                m_size = size_t(st.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (m_data) ::munmap(const_cast<unsigned char*>(m_data), m_size);
    }
    // A copy would unmap the same pages a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // The bytes [offset, offset + length) as T, or null when they are not all in the file.
    template <typename T> const T* at(uint64_t offset, uint64_t length = sizeof(T)) const {
        // The offset is compared first so that the subtraction cannot wrap, and offset + length is
        // never computed because it could. With a size of 100, offset 90 and length 20, 20 > 10
        // gives null.
        if (!m_data || offset > m_size || length > m_size - offset) return nullptr;
        return reinterpret_cast<const T*>(m_data + offset);
    }
    size_t size() const { return m_size; }

private:
    const unsigned char* m_data = nullptr;
    size_t m_size = 0;
};

// The file offset of a virtual address, through the loadable segment that holds it.
bool fileOffset(const MappedFile& file, const Elf64_Ehdr& header, uint64_t address, uint64_t& offset) {
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        const auto* ph = file.at<Elf64_Phdr>(header.e_phoff + uint64_t(i) * header.e_phentsize);
        if (!ph) return false;
        // Compares with p_filesz, since a segment's zero-filled tail has no bytes in the file. For
        // p_vaddr 0x2000, p_offset 0x1000 and p_filesz 0x500, address 0x2100 becomes offset
        // 0x1100.
        if (ph->p_type == PT_LOAD && address >= ph->p_vaddr && address - ph->p_vaddr < ph->p_filesz) {
            offset = address - ph->p_vaddr + ph->p_offset;
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<std::string> NeededLibraries(const std::string& path) {
    const MappedFile file(path);
    const auto* header = file.at<Elf64_Ehdr>(0);
    // The null test must come first, as a file shorter than the header gives null. The entry size
    // is checked so that the loop below may step by sizeof(Elf64_Phdr).
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64 ||
        header->e_ident[EI_DATA] != ELFDATA2LSB || header->e_type != ET_DYN || (kMachine != EM_NONE && header->e_machine != kMachine) ||
        header->e_phentsize != sizeof(Elf64_Phdr))
        return {};
    const Elf64_Phdr* dynamic = nullptr;
    for (unsigned i = 0; i < header->e_phnum && !dynamic; ++i) {
        const auto* ph = file.at<Elf64_Phdr>(header->e_phoff + uint64_t(i) * sizeof(Elf64_Phdr));
        if (!ph) return {};
        if (ph->p_type == PT_DYNAMIC) dynamic = ph;
    }
    if (!dynamic) return {};
    const uint64_t count = dynamic->p_filesz / sizeof(Elf64_Dyn);
    const auto* entries = file.at<Elf64_Dyn>(dynamic->p_offset, count * sizeof(Elf64_Dyn));
    if (!entries) return {};
    uint64_t strtab = 0, strsz = 0;
    // Holds offsets into the string table, not texts: the table's own entry may come after the
    // names that use it.
    std::vector<uint64_t> names;
    for (uint64_t i = 0; i < count && entries[i].d_tag != DT_NULL; ++i) {
        if (entries[i].d_tag == DT_NEEDED) names.push_back(entries[i].d_un.d_val);
        else if (entries[i].d_tag == DT_STRTAB) strtab = entries[i].d_un.d_ptr;
        else if (entries[i].d_tag == DT_STRSZ) strsz = entries[i].d_un.d_val;
    }
    uint64_t table = 0;
    // DT_STRTAB holds a virtual address, so it is translated before the file is read. The whole
    // table must lie in the file, which covers the reads in the loop below.
    if (names.empty() || !fileOffset(file, *header, strtab, table) || !file.at<char>(table, strsz)) return {};
    std::vector<std::string> out;
    for (const uint64_t name : names) {
        // Keeps strsz - name from wrapping. One bad name discards the whole list.
        if (name >= strsz) return {};
        const char* text = file.at<char>(table + name, strsz - name);
        const size_t length = strnlen(text, size_t(strsz - name));
        if (length == size_t(strsz - name)) return {}; // not terminated inside the table
        out.emplace_back(text, length);
    }
    return out;
}

std::vector<std::string> PreloadableLibraries(const std::vector<std::string>& needed,
                                              const std::string& programFolder) {
    std::vector<std::string> out;
    for (const std::string& name : needed) {
        // A name with a slash is a path, which dlopen would not look up in the library search
        // path. The rfind from position 0 is a prefix test.
        if (name.empty() || name.find('/') != std::string::npos || name.rfind("libgranivo_", 0) == 0) continue;
        struct stat st {};
        if (!programFolder.empty() && ::stat((programFolder + '/' + name).c_str(), &st) == 0) continue;
        out.push_back(name);
    }
    return out;
}

LibraryPreloader::LibraryPreloader(const std::string& applicationLibrary, const std::string& programFolder) {
    // The thread works on its own copies of both strings, so the caller's may go as soon as the
    // constructor returns.
    m_thread = std::thread([library = applicationLibrary, folder = programFolder] {
        for (const std::string& name : PreloadableLibraries(NeededLibraries(library), folder)) {
            // Kept open: the application library's load takes these over. One that fails is
            // left to that load, which reports what is wrong.
            (void)::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
        }
        engine::startupMark("application library's system libraries mapped (own thread)");
    });
}

LibraryPreloader::~LibraryPreloader() {
    // Destroying a std::thread that is still joinable would end the program.
    if (m_thread.joinable()) m_thread.join();
}

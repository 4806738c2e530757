#pragma once
// A disk that fails as a full or broken one does, for the settings store's tests. While a FailingDisk is
// alive it is SQLite's default file layer, so every store opened meanwhile (the engine's, the shared
// preferences) meets the fault where SQLite itself would: in its reads, writes and shared-memory index.
// Files are also read-only where their permissions say so, even for root. One at a time.
#include <sqlite3.h>
#include <sys/stat.h>

namespace shiftrace::testing {

class FailingDisk {
public:
    enum class Fault {
        None,
        // No free space: writes fail ("database or disk is full"), and a shared-memory index that does not
        // exist yet cannot be made ("disk I/O error"), as SQLite's own layer reports it on a full disk.
        Full,
        // The same, but the index file is already there, so the first failure is the first write.
        FullWithIndex,
        // The medium fails every read and write ("disk I/O error").
        Broken,
    };

    explicit FailingDisk(Fault fault) {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = sqlite3_vfs{};
        vfs_.iVersion = 2;
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
        vfs_.mxPathname = real_->mxPathname;
        vfs_.zName = "failing-disk";
        vfs_.xOpen = Open;
        vfs_.xDelete = [](sqlite3_vfs*, const char* n, int s) { return real_->xDelete(real_, n, s); };
        vfs_.xAccess = [](sqlite3_vfs*, const char* n, int f, int* r) {
            return real_->xAccess(real_, n, f, r);
        };
        vfs_.xFullPathname = [](sqlite3_vfs*, const char* n, int k, char* o) {
            return real_->xFullPathname(real_, n, k, o);
        };
        vfs_.xDlOpen = [](sqlite3_vfs*, const char* n) { return real_->xDlOpen(real_, n); };
        vfs_.xDlError = [](sqlite3_vfs*, int k, char* o) { real_->xDlError(real_, k, o); };
        vfs_.xDlSym = [](sqlite3_vfs*, void* h, const char* s) { return real_->xDlSym(real_, h, s); };
        vfs_.xDlClose = [](sqlite3_vfs*, void* h) { real_->xDlClose(real_, h); };
        vfs_.xRandomness = [](sqlite3_vfs*, int k, char* o) { return real_->xRandomness(real_, k, o); };
        vfs_.xSleep = [](sqlite3_vfs*, int us) { return real_->xSleep(real_, us); };
        vfs_.xCurrentTime = [](sqlite3_vfs*, double* t) { return real_->xCurrentTime(real_, t); };
        vfs_.xGetLastError = [](sqlite3_vfs*, int k, char* o) { return real_->xGetLastError(real_, k, o); };
        vfs_.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* t) {
            return real_->xCurrentTimeInt64(real_, t);
        };
        fault_ = fault;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~FailingDisk() {
        fault_ = Fault::None;
        sqlite3_vfs_unregister(&vfs_);
    }
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

private:
    static inline sqlite3_vfs* real_ = nullptr;
    static inline Fault fault_ = Fault::None;

    struct File {
        sqlite3_file base;
        sqlite3_file* real;  // the real layer's file, right behind this header
    };
    static sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
    static bool NoSpace() { return fault_ == Fault::Full || fault_ == Fault::FullWithIndex; }

    static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        auto* f = reinterpret_cast<File*>(file);
        f->real = reinterpret_cast<sqlite3_file*>(f + 1);
        // Tests may run as root, who writes any file: a store file without write permission opens read-only
        // here as it does for the player's own user.
        struct stat st;
        if (name && (flags & SQLITE_OPEN_MAIN_DB) && (flags & SQLITE_OPEN_READWRITE) &&
            ::stat(name, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
            flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
        const int rc = real_->xOpen(real_, name, f->real, flags, outFlags);
        f->base.pMethods = f->real->pMethods ? &kMethods : nullptr;
        return rc;
    }

    static constexpr sqlite3_io_methods kMethods = {
        3,
        [](sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); },
        [](sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
            if (fault_ == Fault::Broken) return SQLITE_IOERR_READ;
            return Real(f)->pMethods->xRead(Real(f), buf, n, at);
        },
        [](sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
            if (fault_ == Fault::Broken) return SQLITE_IOERR_WRITE;
            if (NoSpace()) return SQLITE_FULL;
            return Real(f)->pMethods->xWrite(Real(f), buf, n, at);
        },
        [](sqlite3_file* f, sqlite3_int64 size) {
            if (fault_ == Fault::Broken) return SQLITE_IOERR_TRUNCATE;
            return Real(f)->pMethods->xTruncate(Real(f), size);
        },
        [](sqlite3_file* f, int flags) {
            if (fault_ == Fault::Broken) return SQLITE_IOERR_FSYNC;
            return Real(f)->pMethods->xSync(Real(f), flags);
        },
        [](sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); },
        [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xLock(Real(f), lock); },
        [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xUnlock(Real(f), lock); },
        [](sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); },
        [](sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); },
        [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); },
        [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); },
        [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
            sqlite3_file* r = Real(f);
            if (fault_ == Fault::Full && extend) {
                // Only a region that already exists can be had without space.
                const int rc = r->pMethods->xShmMap(r, region, size, 0, out);
                if (rc != SQLITE_OK || *out) return rc;
                return SQLITE_IOERR_SHMSIZE;
            }
            return r->pMethods->xShmMap(r, region, size, extend, out);
        },
        [](sqlite3_file* f, int offset, int n, int flags) {
            return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
        },
        [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); },
        [](sqlite3_file* f, int deleteFlag) { return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag); },
        // Memory-mapped reads would pass by the fault: hand out none while one is set.
        [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
            if (fault_ != Fault::None) {
                *out = nullptr;
                return SQLITE_OK;
            }
            return Real(f)->pMethods->xFetch(Real(f), at, n, out);
        },
        [](sqlite3_file* f, sqlite3_int64 at, void* p) {
            return Real(f)->pMethods->xUnfetch(Real(f), at, p);
        },
    };

    sqlite3_vfs vfs_;
};

}  // namespace shiftrace::testing

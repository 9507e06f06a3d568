#pragma once

// RAII owners of libzip handles, shared by the reader and the writer.

#include <memory>
#include <zip.h>

namespace xpl::zipdetail {

struct ZipArchiveDeleter
{
    // An archive dropped without zip_close is discarded: nothing is written.
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct ZipFileDeleter
{
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};
struct ZipSourceDeleter
{
    void operator()(zip_source_t *source) const { zip_source_free(source); }
};

using ZipArchive = std::unique_ptr<zip_t, ZipArchiveDeleter>;
using ZipFile = std::unique_ptr<zip_file_t, ZipFileDeleter>;
using ZipSource = std::unique_ptr<zip_source_t, ZipSourceDeleter>;

// A zip_error_t that is always finalised.
class ZipError
{
public:
    ZipError() { zip_error_init(&mError); }
    explicit ZipError(int code)
    {
        zip_error_init(&mError);
        zip_error_set(&mError, code, 0);
    }
    ~ZipError() { zip_error_fini(&mError); }
    ZipError(const ZipError &) = delete;
    ZipError &operator=(const ZipError &) = delete;

    zip_error_t *get() { return &mError; }
    int code() const { return zip_error_code_zip(&mError); }

private:
    zip_error_t mError;
};

} // namespace xpl::zipdetail

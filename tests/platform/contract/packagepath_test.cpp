// Where a regional package lies, as the server writes it and the client asks for it.
#include "platform/contract/packagepath.h"

#include <gtest/gtest.h>

using namespace xpl;

namespace {

// Checks that a package folder and its archive are joined from base path and key with exactly one
// slash, whether or not the base ends in one. An empty base adds no leading slash, so the result
// stays relative, while a base of / alone stays the root.
TEST(PackagePath, OneSeparatorWithOrWithoutTheTrailingOne)
{
    const QString key = QStringLiteral("PKGSUL26121809300000001");
    const struct
    {
        const char *path;
        const char *archive;
    } cases[] = {
        {"", "PKGSUL26121809300000001/ExpListaPr.zip"},
        {"pacotes", "pacotes/PKGSUL26121809300000001/ExpListaPr.zip"},
        {"pacotes/", "pacotes/PKGSUL26121809300000001/ExpListaPr.zip"},
        {"a/b", "a/b/PKGSUL26121809300000001/ExpListaPr.zip"},
        {"a/b/", "a/b/PKGSUL26121809300000001/ExpListaPr.zip"},
    };
    for (const auto &c : cases) {
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(packageArchivePath(path, key), QString::fromUtf8(c.archive)) << c.path;
        // Folder plus file name must equal the archive path, so the two functions cannot drift
        // apart.
        EXPECT_EQ(packageFolderPath(path, key) + QStringLiteral("/ExpListaPr.zip"),
                  QString::fromUtf8(c.archive))
            << c.path;
    }
    EXPECT_EQ(joinPackagePath(QStringLiteral("/srv/ftp"), QStringLiteral("x")), QStringLiteral("/srv/ftp/x"));
    EXPECT_EQ(joinPackagePath(QStringLiteral("/"), QStringLiteral("x")), QStringLiteral("/x"));
}

} // namespace

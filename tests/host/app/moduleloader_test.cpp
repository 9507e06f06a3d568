// The host's module loader: a module that is missing or has no IniProc is a clear error.
#include "host/app/moduleloader.h"

#include "platform/core/hosterror.h"

#include <gtest/gtest.h>

using xpl::HostError;
using xpl::ModuleLoader;

namespace {

QString failureOf(ModuleLoader &loader, const QString &module)
{
    try {
        loader.openScreen(module);
    } catch (const HostError &error) {
        return error.text();
    }
    return {};
}

TEST(ModuleLoader, MissingModuleOrEntryNamesTheModule)
{
    ModuleLoader loader(QStringLiteral(XPL_BINARY_DIR "/bin"));
    const QString missing = failureOf(loader, QStringLiteral("Pkg_naoexiste"));
    EXPECT_TRUE(missing.contains(QStringLiteral("Pkg_naoexiste"))) << missing.toStdString();
    EXPECT_TRUE(missing.contains(QStringLiteral("não foi encontrado"))) << missing.toStdString();

    // A shared library that is no screen module: it loads, but has no entry.
    const QString noEntry = failureOf(loader, QStringLiteral("xplplatform"));
    EXPECT_TRUE(noEntry.contains(QStringLiteral("IniProc"))) << noEntry.toStdString();

    EXPECT_EQ(loader.modulePath(QStringLiteral("Pkg_xpl04810")),
              QStringLiteral(XPL_BINARY_DIR "/bin/libPkg_xpl04810.so"));
}

} // namespace

/*
 * Turns a module name into an open screen: the name gives a library path, the library is loaded on
 * first use and its handle kept, and the exported IniProc is looked up and called. Opening the
 * same module again reuses the handle but looks the entry up anew.
 */
#include "host/app/moduleloader.h"

#include "platform/core/hosterror.h"

#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <dlfcn.h>

namespace xpl {

ModuleLoader::ModuleLoader(QString modulesDirectory) : mDirectory(std::move(modulesDirectory)) {}

// Modules are never unloaded: their windows, and code they registered with Qt, may outlive
// any point at which unloading would be safe.
ModuleLoader::~ModuleLoader() = default;

QString ModuleLoader::modulePath(const QString &moduleName) const
{
    // The module Pkg_xpl04810 gives the file libPkg_xpl04810.so.
    return QDir(mDirectory).filePath(QStringLiteral("lib%1.so").arg(moduleName));
}

ModuleLoader::EntryPoint ModuleLoader::entryOf(const QString &moduleName)
{
    void *handle = nullptr;
    if (auto found = mHandles.find(moduleName); found != mHandles.end()) {
        handle = found->second;
    } else {
        const QString path = modulePath(moduleName);
        if (!QFileInfo::exists(path))
            throw HostError(
                QStringLiteral("O módulo %1 não foi encontrado em %2.\n"
                               "Verifique a instalação e o diretório de módulos nas configurações.")
                    .arg(moduleName, QDir::toNativeSeparators(path)));
        // RTLD_NOW makes a module with unresolved symbols fail here, with a reason to show, and
        // not later in the middle of its work. RTLD_LOCAL keeps its symbols from serving libraries
        // loaded afterwards.
        handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw HostError(QStringLiteral("Não foi possível carregar o módulo %1: %2")
                                .arg(moduleName, QString::fromLocal8Bit(dlerror())));
        // Stored only after a successful load, so a module that failed is tried again at the next
        // call.
        mHandles.emplace(moduleName, handle);
    }
    dlerror();
    void *symbol = dlsym(handle, "IniProc");
    if (!symbol)
        throw HostError(QStringLiteral("O módulo %1 não possui a entrada IniProc; ele não pode ser aberto "
                                       "por este sistema.")
                            .arg(moduleName));
    EntryPoint entry = nullptr;
    // The address is copied as bytes because C++ does not guarantee a cast from an object pointer
    // to a function pointer; the copy needs both to have the same size.
    static_assert(sizeof(entry) == sizeof(symbol));
    std::memcpy(&entry, &symbol, sizeof(entry));
    return entry;
}

void ModuleLoader::openScreen(const QString &moduleName)
{
    entryOf(moduleName)();
}

} // namespace xpl

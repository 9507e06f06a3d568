#pragma once

#include <QString>
#include <map>

namespace xpl {

// Loads screen modules (shared libraries) by name and calls their exported entry IniProc.
// A module stays loaded for the life of the host, since its windows may still be open.
class ModuleLoader
{
public:
    explicit ModuleLoader(QString modulesDirectory);
    ~ModuleLoader();
    ModuleLoader(const ModuleLoader &) = delete;
    ModuleLoader &operator=(const ModuleLoader &) = delete;

    // The file of a module: lib<name>.so in the modules folder.
    QString modulePath(const QString &moduleName) const;

    // Loads the module when needed and calls its IniProc; HostError naming the module and the
    // loader's reason when it cannot be loaded or has no IniProc.
    void openScreen(const QString &moduleName);

private:
    using EntryPoint = void (*)();
    EntryPoint entryOf(const QString &moduleName);

    QString mDirectory;
    std::map<QString, void *> mHandles;
};

} // namespace xpl

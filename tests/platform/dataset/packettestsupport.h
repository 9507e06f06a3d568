#pragma once

#include "platform/core/hosterror.h"
#include "platform/dataset/fielddef.h"

#include <QString>
#include <functional>
#include <gtest/gtest.h>

namespace xpl::test {

// The text of the HostError fn throws; fails the test when it throws none.
inline QString hostErrorOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const HostError &error) {
        return error.text();
    }
    ADD_FAILURE() << "no HostError thrown";
    return QString();
}

// A field with just its structure.
inline FieldDef field(const char *name, FieldType type, int size = 0)
{
    FieldDef def;
    def.name = QString::fromLatin1(name);
    def.type = type;
    def.size = size;
    return def;
}

} // namespace xpl::test

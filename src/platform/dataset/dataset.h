#pragma once

#include "platform/dataset/fielddef.h"

#include <QList>
#include <QString>

namespace xpl {

// The read interface shared by client data sets and database queries: a lookup dialog or an
// export walks rows through it with first/next/eof and reads fields by name.
class DataSet
{
public:
    virtual ~DataSet();

    virtual QList<FieldDef> fieldDefs() const = 0; // the structure of the open data set
    virtual bool isActive() const = 0;             // open, with a structure
    virtual int recordCount() const = 0;           // 0 when inactive
    virtual bool isEmpty() const;                  // recordCount() == 0 (inactive: true)
    virtual void first() = 0;                      // to the first record; eof() when there is none
    virtual void next() = 0;                       // to the next record; eof() after the last one
    virtual bool eof() const = 0;                  // true past the last record
    // The current record's value as text; HostError when the field is absent.
    virtual QString fieldAsString(const QString &name) const = 0;
    // The current record's value as a number; HostError when the field is absent or not a number.
    virtual double fieldAsFloat(const QString &name) const = 0;
};

// A data source: what a lookup is handed; it only points at its data set (not owned).
class DataSource
{
public:
    explicit DataSource(DataSet *set = nullptr) : mDataSet(set) {}
    DataSet *dataSet() const { return mDataSet; } // may be null

private:
    DataSet *mDataSet = nullptr;
};

} // namespace xpl

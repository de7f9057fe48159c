#pragma once
// TQzmCustomMemTable: the in-memory table under the remote tables and the local study
// cache: fields made from definitions, a cursor with the browse, edit and insert states,
// a default sort index, filters, links to master data sources, the versions of the rows
// changed since a checkpoint, one transaction level, and the resolution of those changes
// through a delta handler (TQzmCustomDeltaHandler). No Qt; one thread.
//
// Hooks: a subclass overrides the virtual operations below; the table calls them in this
// order (a hook that throws ends the operation there; the state is as the last step left it):
//
// | operation        | order                                                                        |
// |------------------|------------------------------------------------------------------------------|
// | Open             | InternalOpen (base: fields from the definitions) -> state browse, first row   |
// |                  | -> DoAfterOpen -> links: master-change                                        |
// | Close            | DoBeforeClose -> a pending edit or insert is cancelled -> rows, versions,     |
// |                  | transaction and fields dropped -> state inactive -> links: master-disable      |
// | Append, Insert   | GetCanModify -> pending edit posted -> DoBeforeInsert -> state insert (empty  |
// |                  | row) -> DoOnNewRecord -> DoAfterInsert -> links: master-change                |
// | Edit             | GetCanModify -> InternalEdit (base: state edit, row copied into the buffer)   |
// | Post             | InternalPost (base: the buffer becomes the row; nothing when the hook has     |
// |                  | cancelled) -> state browse, cursor on the row -> DoAfterPost -> links          |
// | Cancel           | InternalCancel (base: the buffer is dropped) -> state browse -> links          |
// | Delete           | (insert state: Cancel instead) GetCanModify -> a pending edit is dropped ->   |
// |                  | InternalDelete (base: the row goes, the cursor to the next row, or the last    |
// |                  | one with Eof) -> DoAfterDelete -> links                                        |
// Links hear of an operation after its last hook: master-change when the cursor stands on
// another row than before (insert and cancel included) or a post changed one of the link's
// master fields (any field when the link names none); master-disable when the table closes.
// While controls are disabled (nested) the notices are held back; the outermost
// EnableControls sends one: master-disable when the table is closed, else one master-change.
//
// Decisions:
// - Navigation, Insert, Append, Locate, bookmarks, sorting, filtering, CheckPoint,
//   StartTransaction, Commit and Resolve post a pending edit first when a field was
//   written, and cancel it otherwise; EmptyTable and Rollback cancel it.
// - Edit or Delete with no current row raises "No current record."; writes to a table whose
//   GetCanModify is false "Cannot modify a read-only dataset".
// - Required is a property only: a post does not check it (the rows of a server answer are
//   stored as they come).
// - EmptyTable drops the rows and their pending changes (nothing of them is resolved);
//   inside a transaction Rollback brings them back.
// - Versioning off: changes of rows with no recorded change are not recorded (a delete
//   removes such a row at once); changes already recorded stay and follow later edits.
// - Resolve collapses the changes of each row since the checkpoint into one call, in the
//   order of the row's first change: insert then edits -> one InsertRecord with the final
//   values; insert then delete -> nothing; edits -> one ModifyRecord with old = the
//   checkpoint values and new = the final values (also when they end equal: the handler
//   decides); edits then delete -> one DeleteRecord with the checkpoint values (a changed
//   key is deleted under its old key). A cancelled edit or insert is no change. A posted
//   edit counts even when no value changed. Old values of inserts and new values of
//   deletes are null.
// - Rollback gives back the rows, their values, the pending changes and the cursor's row
//   as they were at StartTransaction; one level: a second StartTransaction raises, Commit
//   and Rollback without a transaction do nothing, Close ends it with the rows.
// - The sort index orders texts by byte value ("ignore locale" is the only order), nulls
//   first, ties in insertion order (Insert places a row before the current one); after a
//   post with AutoReposition the cursor follows the row wherever the sort puts it, without
//   it the cursor keeps its position.
// - A table or data source freed while a link, a lookup field or a delta handler refers to
//   it unlinks them: a data source loses its table (its links then have no master), a link
//   its data source, a lookup field its table (it reads null), the handler its table. A subclass's hooks do not run from the base destructor: a subclass that
//   needs DoBeforeClose at the end closes the table in its own destructor.
// - Bookmarks are row numbers that are never reused: one of a deleted row raises
//   "Bookmark n not found.", one of a row the filter hides "Invalid record n".
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dicom/tables/FieldTypes.h"
#include "dicom/tables/QzmFields.h"
#include "dicom/tables/QzmFilter.h"
#include "dicom/client/RowCursor.h"
#include "platform/runtime/Events.h"

namespace vistrel {

class TQzmCustomDeltaHandler;
class TQzmDataLink;
class TQzmDataSource;

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum TQzmVersioningMode { mtvmAllSinceCheckPoint };

// Options of SortOn.
enum TQzmSortOption : unsigned { mtcoDescending = 1, mtcoIgnoreLocale = 2 };
using TQzmSortOptions = unsigned;

struct TQzmSortField {
    std::string Name;
    bool Descending = false;
};

using TBookmark = int64_t;

class TQzmCustomMemTable : public TObject, public TRowCursor {
public:
    TQzmCustomMemTable();
    ~TQzmCustomMemTable() override;
    TQzmCustomMemTable(const TQzmCustomMemTable&) = delete;
    TQzmCustomMemTable& operator=(const TQzmCustomMemTable&) = delete;

    // Structure.
    TQzmFieldDefs& FieldDefs() { return fieldDefs_; }
    const TQzmFieldDefs& FieldDefs() const { return fieldDefs_; }
    // A lookup field (see TQzmFieldDef); allowed while open, made at once then.
    void AddLookupField(const std::string& name, TFieldType type, int64_t size, TQzmCustomMemTable* lookupDataSet,
                        const std::string& keyFields, const std::string& lookupKeyFields,
                        const std::string& lookupResultField);
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TQzmField& Fields(int index) const;  // out of range: "Out of range (n)"
    // Names compare without regard to ASCII case.
    TQzmField* FindField(std::string_view name) const;
    TQzmField& FieldByName(std::string_view name) const;  // "Field 'NAME' not found"
    std::vector<TQzmField*> GetFieldList(std::string_view names) const;

    // State.
    TDataSetState State() const { return state_; }
    bool Active() const { return state_ != dsInactive; }
    void Open();   // no field definitions: "There must be at least one field"
    void Close();
    void SetActive(bool value) { value ? Open() : Close(); }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }
    bool CanModify() { return GetCanModify(); }
    // Whether a field was written since Edit, Insert or Append.
    bool Modified() const { return modified_; }

    // Cursor.
    void First() override;
    void Last();
    void Next() override;
    void Prior();
    // Moves by up to `distance` rows; the number of rows moved, negative backward.
    int MoveBy(int distance);
    bool Eof() const override { return eof_; }
    bool Bof() const { return bof_; }
    int RecordCount() const { return static_cast<int>(view_.size()); }
    bool IsEmpty() const { return view_.empty() && state_ != dsInsert; }
    // The current row's bookmark; 0 with none.
    TBookmark GetBookmark() const;
    void GotoBookmark(TBookmark bookmark);
    bool BookmarkValid(TBookmark bookmark) const;
    // The first row in the current order whose fields (names joined by ";") equal the
    // values, each converted to its field's type; stays and gives false when none.
    bool Locate(std::string_view fieldNames, const std::vector<std::string>& values);

    // Editing.
    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void EmptyTable();
    bool AutoReposition() const { return autoReposition_; }
    void SetAutoReposition(bool value) { autoReposition_ = value; }
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

    // Default sort index. Set while closed, the names are resolved at Open.
    void SortOn(std::string_view fieldNames, TQzmSortOptions options);
    void SetSortFields(std::vector<TQzmSortField> fields);
    const std::vector<TQzmSortField>& SortFields() const { return sortFields_; }
    TQzmSortOptions SortOptions() const { return sortOptions_; }
    void SetSortOptions(TQzmSortOptions options) { sortOptions_ = options; }

    // Filtering: a text of TQzmFilter's language; a malformed one raises and leaves the
    // previous filter in force.
    const std::string& Filter() const { return filterText_; }
    void SetFilter(const std::string& text);
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool value);

    // Versions and transactions.
    TQzmVersioningMode VersioningMode() const { return versioningMode_; }
    void SetVersioningMode(TQzmVersioningMode mode) { versioningMode_ = mode; }
    bool EnableVersioning() const { return versioning_; }
    void SetEnableVersioning(bool value) { versioning_ = value; }
    // The current rows become the base: the recorded changes are forgotten.
    void CheckPoint();
    // Without versioning: "Transactioning requires multiversion versioning.".
    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const { return transaction_ != nullptr; }
    // The delta handler (not owned); Resolve without one raises
    // "Delta handler is not assigned to any memorytables.".
    TQzmCustomDeltaHandler* DeltaHandler() const { return deltaHandler_; }
    void SetDeltaHandler(TQzmCustomDeltaHandler* handler);
    void Resolve();
    // The number of rows with a change since the checkpoint.
    int ChangedRowCount() const { return static_cast<int>(changed_.size()); }

    // Master and detail field names of a master/detail relation (names joined by ";").
    const std::string& MasterFields() const { return masterFields_; }
    void SetMasterFields(const std::string& names) { masterFields_ = names; }
    const std::string& DetailFields() const { return detailFields_; }
    void SetDetailFields(const std::string& names) { detailFields_ = names; }
    std::vector<TQzmField*> GetDetailFieldList() const { return GetFieldList(detailFields_); }

    // TRowCursor.
    bool HasField(const std::string& name) const override { return FindField(name) != nullptr; }
    std::string AsString(const std::string& name) const override { return FieldByName(name).AsString(); }
    int32_t AsInteger(const std::string& name) const override { return FieldByName(name).AsInteger(); }
    TDateTime AsDateTime(const std::string& name) const override { return FieldByName(name).AsDateTime(); }

protected:
    virtual void InternalOpen();
    virtual void DoAfterOpen() {}
    virtual void DoBeforeClose() {}
    virtual void DoBeforeInsert() {}
    // During an insert's hooks: whether it came from Append (the row goes after the last).
    bool Appending() const { return appending_; }
    // The field's value in the current row at the checkpoint: for a row modified since,
    // the value it had then; else its value now.
    TQzmFieldValue CheckpointValue(const TQzmField& field) const;
    virtual void DoAfterInsert() {}
    virtual void DoOnNewRecord() {}
    virtual void InternalEdit();
    virtual void InternalPost();
    virtual void DoAfterPost() {}
    virtual void InternalCancel();
    virtual void InternalDelete();
    virtual void DoAfterDelete() {}
    virtual bool GetCanModify() { return !readOnly_; }

private:
    friend class TQzmField;
    friend class TQzmFieldDefs;
    friend class TQzmDataLink;
    friend class TQzmCustomDeltaHandler;
    friend class TQzmDataSource;

    enum class TChange { None, Inserted, Modified, Deleted };
    struct TRecord {
        int64_t Id = 0;
        int64_t Order = 0;  // physical order; ties of the sort index follow it
        bool Live = true;   // false: deleted, kept for Resolve until the checkpoint
        std::vector<TQzmStored> Values;
        TChange Change = TChange::None;
        std::vector<TQzmStored> Base;  // at the checkpoint: Modified and Deleted rows
        int64_t FirstChange = 0;
    };
    using TRecordStore = std::unordered_map<int64_t, TRecord>;  // by bookmark; nodes keep their place
    struct TTransaction;
    struct TResolvedSort {
        int Slot;
        bool Descending;
    };

    // Values the fields read and write.
    const TQzmStored& CurrentStored(int slot) const;
    TQzmStored& BufferStored(int slot);
    TQzmStored LookupValue(const TQzmField& field) const;
    void ForgetLookupSources();
    void ForgetLookupTable(const TQzmCustomMemTable* table);

    void CheckActive() const;
    void CheckModify();
    void CheckBrowseMode();
    void DropBuffer();
    void BeginInsert(bool beforeCurrent);
    void MakeFields();
    std::vector<TResolvedSort> ResolveSort(const std::vector<TQzmSortField>& fields) const;
    bool Before(const TRecord* a, const TRecord* b) const;
    bool Visible(const TRecord& r) const;
    void RebuildView();
    size_t PositionFor(const TRecord* r) const;
    int IndexOf(const TRecord* r) const;
    TRecord* Current() const;
    void SetCursor(int index);
    void RestoreCursor(TBookmark bookmark);
    void FindRecord(TBookmark bookmark, TRecord*& record, int& index) const;
    int64_t OrderBefore(const TRecord* next);
    void Touch(TRecord& r);
    void RemoveRecord(int64_t id);
    void MarkChanged(TRecord& r, TChange change);

    // Link notices.
    void AfterMove();
    void Notify(const std::vector<int>* changedSlots);
    void NotifyDisable();

    TQzmFieldDefs fieldDefs_;
    std::vector<std::unique_ptr<TQzmField>> fields_;
    int slotCount_ = 0;
    TDataSetState state_ = dsInactive;
    bool readOnly_ = false;
    bool modified_ = false;
    bool autoReposition_ = false;

    TRecordStore records_;
    std::vector<TRecord*> view_;
    int cur_ = 0;
    bool bof_ = true, eof_ = true;
    int64_t nextId_ = 1;
    int64_t maxOrder_ = 0;

    std::vector<TQzmStored> buffer_;
    TRecord* editRecord_ = nullptr;
    std::vector<int> postedSlots_;  // the slots the last post changed
    int64_t insertId_ = 0;
    TRecord* insertBefore_ = nullptr;  // Insert: the row the new one goes before; Append: none
    bool appending_ = false;

    std::vector<TQzmSortField> sortFields_;
    TQzmSortOptions sortOptions_ = 0;
    std::vector<TResolvedSort> sort_;
    std::string filterText_;
    bool filtered_ = false;
    std::optional<TQzmFilter> filter_;

    TQzmVersioningMode versioningMode_ = mtvmAllSinceCheckPoint;
    bool versioning_ = false;
    std::unordered_set<int64_t> changed_;
    int64_t changeSeq_ = 0;
    std::unique_ptr<TTransaction> transaction_;
    TQzmCustomDeltaHandler* deltaHandler_ = nullptr;

    std::string masterFields_, detailFields_;
    std::vector<TQzmDataSource*> sources_;
    std::vector<TQzmCustomMemTable*> lookupUsers_;  // tables whose lookup fields read this one
    int disableCount_ = 0;
    bool heldChange_ = false, heldDisable_ = false;
    int64_t notifiedRow_ = 0;  // the row the links last heard of
};

// A data source: what links attach to; it refers to a table (not owned).
class TQzmDataSource : public TObject {
public:
    TQzmDataSource() = default;
    explicit TQzmDataSource(TQzmCustomMemTable* dataSet) { SetDataSet(dataSet); }
    ~TQzmDataSource() override;
    TQzmDataSource(const TQzmDataSource&) = delete;
    TQzmDataSource& operator=(const TQzmDataSource&) = delete;

    TQzmCustomMemTable* DataSet() const { return dataSet_; }
    void SetDataSet(TQzmCustomMemTable* dataSet);

private:
    friend class TQzmCustomMemTable;
    friend class TQzmDataLink;
    TQzmCustomMemTable* dataSet_ = nullptr;
    std::vector<TQzmDataLink*> links_;
};

// A link to a master's data source: OnMasterChange when the master opens, moves to another
// row or a post changes one of FieldNames (names joined by ";"; empty: any field), and
// OnMasterDisable when it closes. The events get the link as sender.
class TQzmDataLink : public TObject {
public:
    TQzmDataLink() = default;
    ~TQzmDataLink() override;
    TQzmDataLink(const TQzmDataLink&) = delete;
    TQzmDataLink& operator=(const TQzmDataLink&) = delete;

    TQzmDataSource* DataSource() const { return source_; }
    void SetDataSource(TQzmDataSource* source);
    TQzmCustomMemTable* DataSet() const { return source_ ? source_->DataSet() : nullptr; }
    const std::string& FieldNames() const { return fieldNames_; }
    void SetFieldNames(const std::string& names) { fieldNames_ = names; }
    // The master's fields named by FieldNames (the master must be open).
    std::vector<TQzmField*> Fields() const;
    bool Active() const { return DataSet() && DataSet()->Active(); }

    TNotifyEvent OnMasterChange;
    TNotifyEvent OnMasterDisable;

private:
    friend class TQzmCustomMemTable;
    friend class TQzmDataSource;
    void Changed(const std::vector<int>* changedSlots);
    TQzmDataSource* source_ = nullptr;
    std::string fieldNames_;
};

// One changed row as Resolve hands it to the handler: each field's value at the
// checkpoint (old) and now (new).
class TQzmDeltaRecord {
public:
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    const TQzmField& Fields(int index) const { return *fields_[static_cast<size_t>(index)]; }
    const TQzmField* FindField(std::string_view name) const;
    TQzmFieldValue OldValue(int index) const;
    TQzmFieldValue NewValue(int index) const;

private:
    friend class TQzmCustomDeltaHandler;
    TQzmDeltaRecord(const std::vector<TQzmField*>& fields, const std::vector<TQzmStored>& oldValues,
                    const std::vector<TQzmStored>& newValues)
        : fields_(fields), old_(oldValues), new_(newValues) {}
    const std::vector<TQzmField*>& fields_;
    const std::vector<TQzmStored>& old_;
    const std::vector<TQzmStored>& new_;
};

// The handler that Resolve walks the changes into: one call per changed row.
class TQzmCustomDeltaHandler : public TObject {
public:
    TQzmCustomDeltaHandler() = default;
    ~TQzmCustomDeltaHandler() override;
    TQzmCustomDeltaHandler(const TQzmCustomDeltaHandler&) = delete;
    TQzmCustomDeltaHandler& operator=(const TQzmCustomDeltaHandler&) = delete;

    TQzmCustomMemTable* DataSet() const { return dataSet_; }
    // Makes this the table's delta handler (none: detaches).
    void SetDataSet(TQzmCustomMemTable* table);
    // Walks the table's changes since the checkpoint; without a table raises
    // "Delta handler is not assigned to any memorytables.".
    void Resolve();

protected:
    virtual void InsertRecord(const TQzmDeltaRecord&) {}
    virtual void DeleteRecord(const TQzmDeltaRecord&) {}
    virtual void ModifyRecord(const TQzmDeltaRecord&) {}

private:
    friend class TQzmCustomMemTable;
    TQzmCustomMemTable* dataSet_ = nullptr;
};

} // namespace vistrel

#pragma once
// TPlmDBTable: a memory table whose structure and rows come from outside: the application
// server (a private request over AppSrvClient, or an HTTP POST or GET through the user's
// handlers), a ".DDB" data file, or a source data set held by the table. Its structure,
// display texts, defaults, keys, profiles and states come from a table-definition script
// that arrives with the first answer, lies in the data file or is given in ObjectTaskSQL.
// Serves the local study cache and the library's users; runs on the thread that uses it.
//
// Access control: profiles, states, USERGROUP entries and read-only marks only shape what
// the table shows and offers. The library enforces no access rights; the application
// server must.
//
// Decisions:
// - The answer is dropped before every fetch: an open that gets no new answer (a request
//   that throws or is not completed, no data set received, an empty HTTP response, a file
//   mode with neither file nor script) ends in "Não consegui carregar os dados" and never
//   loads the rows of an earlier one again. The connection's received data sets are
//   cleared before each request, so that a stale one never stands for its answer.
// - Field names of an answer that repeat are refused (EDatabaseError naming the field).
// - Data-file names use "/" (see DataFileName) and keep the bytes of the table's name.
// - The source data set, the allowed profiles and states, the extra field descriptors,
//   the concatenated fields, the pending record items, the extra detail filter and the
//   parameters have no counterpart in stored files: they are the library user's, set
//   through the plain setters below, and start empty.
// - Editing: LAST3YEAR and NEXT3YEAR are now minus and plus 3 x 365 days. ORDER_IDX of an
//   appended row is the largest index plus one. Cascade DELETEs wait in the master's next
//   batch (a failed batch drops them with the row's own DELETE); a null link value
//   deletes nothing of that detail table.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dicom/tables/AppServerRequests.h"
#include "dicom/client/PlmCustomDicomConnection.h"
#include "dicom/tables/PlmDeltaHandler.h"
#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/tables/QzmMemTable.h"
#include "dicom/dataset/DicomAttributes.h"
#include "platform/runtime/ViewTimer.h"

namespace vistrel {

class TPlmSQLData;
class TPlmTable;
class TPlmState;

enum TPlmDBTableLoadMode : int {
    plmLoadFromNetwork = 0,
    plmLoadFromFile = 1,
    plmLoadFromSourceData = 2,
    plmLoadFromWado = 3,
    plmLoadFromWadoPost = 4,
};

// Sends source (read from its start) by HTTP POST to url and fills response (left empty:
// no answer).
using TPlmDicomConnectionHttpPostEvent =
    std::function<void(TObject* sender, const std::string& url, TStream& source, TStream& response)>;

class TPlmDBTable : public TQzmCustomMemTable {
public:
    using TGetDefaultValueEvent = std::function<void(TQzmField& field, const std::string& value)>;
    using TSelectProfileEvent = std::function<void(const std::string& profileList, std::string& profileName)>;
    using TDataStateChangeEvent =
        std::function<void(TPlmDBTable& dataset, bool isDisableFunction, const std::string& disableFunctions)>;
    using TOnOpenDetailtable = std::function<void(TObject* sender, TPlmDBTable* dataset)>;

    TPlmDBTable();
    ~TPlmDBTable() override;

    // Published properties.
    // The application server (not owned): its ServerRequest in plmLoadFromNetwork, its host
    // and port for HTTP POST. None once the connection goes.
    TConnectionRef AppSrvClient;
    const std::vector<std::string>& ObjectTaskSQL() const { return objectTaskSQL_; }
    void SetObjectTaskSQL(const std::vector<std::string>& lines) { objectTaskSQL_ = lines; }
    const std::string& DataFileDirectory() const { return dataFileDirectory_; }
    void SetDataFileDirectory(const std::string& value) { dataFileDirectory_ = value; }
    TPlmDBTableLoadMode TableLoadMode() const { return tableLoadMode_; }
    void SetTableLoadMode(TPlmDBTableLoadMode value) { tableLoadMode_ = value; }
    const std::string& WhereSQL() const { return whereSQL_; }
    void SetWhereSQL(const std::string& value) { whereSQL_ = value; }
    const std::string& Database() const { return database_; }
    void SetDatabase(const std::string& value) { database_ = value; }
    const std::string& SQL() const { return sql_; }
    // Stores, closes, clears the field definitions.
    void SetSQL(const std::string& value);
    const std::string& ObjectName() const { return objectName_; }
    // A new name closes the table and forgets its definition, rows and field definitions.
    void SetObjectName(const std::string& value);
    const std::string& PHPScript() const { return phpScript_; }
    void SetPHPScript(const std::string& value) { phpScript_ = value; }
    int32_t FetchCount() const { return fetchCount_; }
    void SetFetchCount(int32_t value) { fetchCount_ = value; }
    int32_t FetchStart() const { return fetchStart_; }
    void SetFetchStart(int32_t value) { fetchStart_ = value; }

    // Events; called only when set. OnSelectProfile is never fired by the table.
    TGetDefaultValueEvent OnGetDefaultValue;
    TSelectProfileEvent OnSelectProfile;
    TDataStateChangeEvent OnDataStateChange;
    // plmLoadFromWado: fetches the address into the stream.
    TPlmDicomConnectionHttpGetEvent OnHttpGet;
    // plmLoadFromWadoPost: posts the request body, fills the response.
    TPlmDicomConnectionHttpPostEvent OnHttpPost;
    // Fired for each detail table before it opens (sender: this table).
    TOnOpenDetailtable OnOpenDetailtable;

    // The library user's lists.
    // The data set opened in plmLoadFromSourceData (not owned; nullptr: none).
    void SetSourceData(TDicomAttributes* data) { sourceData_ = data; }
    void SetAllowedProfiles(const std::vector<std::string>& names) { allowedProfiles_ = names; }
    void SetAllowedStates(const std::vector<std::string>& names) { allowedStates_ = names; }
    // Entries "NAME;code;size" (codes 2 to 9 as in a field descriptor, any other: a text).
    void SetExtraFieldDescriptors(const std::vector<std::string>& entries) { extraFieldDescriptors_ = entries; }
    // Entries "TARGET=A;B;...": the target receives the texts of A, B, ..., each followed by a tab.
    void SetConcatenatedFields(const std::vector<std::string>& entries) { concatenatedFields_ = entries; }
    // Record items sent once, with the next OBJECT or PHP request, in (2813,0111).
    void SetPendingRecordItems(std::vector<std::unique_ptr<TDicomAttributes>> items) {
        pendingRecordItems_ = std::move(items);
    }
    size_t PendingRecordItemCount() const { return pendingRecordItems_.size(); }
    // Parameters sent with every OBJECT, PHP and SUMIT request.
    void SetParameters(std::vector<TAppServerParam> params) { parameters_ = std::move(params); }
    const std::vector<TAppServerParam>& Parameters() const { return parameters_; }
    // Appended to the condition a detail table builds from its master row.
    void SetExtraDetailFilter(const std::string& text) { extraDetailFilter_ = text; }
    const std::string& ExtraDetailFilter() const { return extraDetailFilter_; }

    // Parses a script into the table's model (cleared first); errors raise the parser's
    // ErrorOutput. The definition becomes the model's table named ObjectName, or none.
    void ParseDefinition(const std::string& script);
    TPlmTable* Definition() const { return definition_; }

    // What the definition and the answer gave.
    const std::string& DataFileName() const { return dataFileName_; }
    const std::string& PhysicalTableName() const { return physicalTableName_; }
    const std::vector<std::string>& PrimaryKeys() const { return primaryKeys_; }
    const std::vector<std::string>& DefaultValues() const { return defaultValues_; }
    const std::vector<std::string>& TreeFields() const { return treeFields_; }
    const std::string& ProfileName() const { return profileName_; }
    const std::string& StateName() const { return stateName_; }
    const std::string& DBLinkName() const { return dbLinkName_; }

    virtual void SetProfileName(const std::string& name);
    virtual void SetStateName(const std::string& name);
    // Posts a pending edit, applies the updates, reloads.
    virtual void Reopen();

    // Detail tables: one per detail relation of the definition, owned by this table,
    // linked to it by its first primary-key field, each with its own details. Only once
    // open with a definition and while none is open. A failing one (or one that would
    // repeat a table of its chain or make it deeper than MaxDetailDepth) is shown with
    // "Fail to open a Query:" and ends the opening.
    virtual void OpenDetailTables(const std::string& where);
    int DetailCount() const { return static_cast<int>(details_.size()); }
    // Beyond the list: "Can not find assigned detail form !".
    TPlmDBTable& DetailTable(int index) const;
    static constexpr int MaxDetailDepth = 16;

    // The data source whose data set is this table (the details' master source).
    TQzmDataSource& DataSource() { return dataSource_; }
    // A source whose table is this one or has this one above it in its master chain
    // raises "Selfreferencing master/detail relations not allowed.".
    void SetMasterSource(TQzmDataSource* source);
    TQzmDataSource* MasterSource() const { return masterLink_.DataSource(); }
    void SetMasterFields(const std::string& names);
    void SetDetailFields(const std::string& names);
    bool ImmediateRefresh() const { return immediateRefresh_; }
    void SetImmediateRefresh(bool value);
    // The master's row changed: RefreshFromMaster at once with immediate refresh or
    // without a timer hook; otherwise on the fourth tick of a 40 ms timer after the last
    // change.
    virtual void ScheduleDetailRefresh();
    // Filters the rows by the master row's values of the master fields (pairs up to the
    // shorter of the two lists); a null value empties the rows.
    void RefreshFromMaster(bool force);
    virtual void GotoFirst();
    // The refresh timer, none until the first scheduled refresh.
    TViewTimer* RefreshTimer() const { return refreshTimer_.get(); }
    static constexpr int RefreshInterval = 40;

    // A lookup table of this table's (kept open and reused); a failure is shown with
    // "Fail to open a Query:" and gives none.
    TPlmDBTable* GetLookupTable(const std::string& objectName, const std::string& where);
    // A lookup field per NOT NULL field with WIDTHINMASTER of each field's lookup table.
    virtual void BuildLookupFields();

    // Editing and saving (PlmDBTableEdits.cpp).
    // Sends the changes since the checkpoint; true when a batch went through. A failure is
    // shown, rolled back and reloaded: false, no exception.
    // plmLoadFromFile: writes every row (filtered or not) and the script into the data
    // file, replacing it only once the new one is whole, and takes a checkpoint; true when
    // written. Nothing is written while no row changed and the file exists. A failed write
    // raises and leaves the old file.
    bool ApplyUpdates();
    // One statement on the server; a failure raises EDatabaseError.
    void ExecuteSQL(const std::string& database, const std::string& sql);
    // A new key value of the field from the server; no answer, an error or no key raise.
    int64_t GenerateID(const TQzmField& field);
    // Where the date defaults take "now" (Now when unset).
    using TClock = std::function<TDateTime()>;
    void SetClock(TClock clock) { clock_ = std::move(clock); }
    // The column that keeps rows in the order they were inserted.
    const std::string& OrderFieldName() const { return orderFieldName_; }

protected:
    void InternalOpen() override;
    void DoAfterOpen() override;
    void DoBeforeClose() override;
    bool GetCanModify() override;
    // New rows: the master's values, the profile's and the first state's value.
    void DoOnNewRecord() override;
    // ORDER_IDX: after the last row on Append; on Insert the current row's index, the rows
    // from there on moved up by one.
    void DoBeforeInsert() override;
    // The defaults and date macros, then ORDER_IDX.
    void DoAfterInsert() override;
    // A row whose fields (but ORDER_IDX and those with a default other than REM) are all
    // empty is not stored.
    void InternalPost() override;
    // NEEDLOCK: every post applies the updates.
    void DoAfterPost() override;
    // Queues a DELETE of the rows of each open detail table linked to the row; they go in
    // the next batch ahead of the row's own DELETE. A null link value deletes none.
    void InternalDelete() override;

private:
    friend class TPlmDeltaHandler;
    // The handler, made on first use, set up for the current definition.
    TPlmDeltaHandler& Handler();
    // The column a field stands for in statements.
    std::string ColumnName(const TQzmField& field) const;
    // A request and its answer; not completed or no answer raise.
    std::unique_ptr<TDicomAttributes> Exchange(std::unique_ptr<TDicomAttributes> request);
    void Reload();
    bool SaveDataFile();
    bool SendUpdates();
    TDateTime CurrentTime() const;
    // The field of a definition name (its BYNAME when the data set uses that one).
    TQzmField* DefinedField(const std::string& name) const;
    bool RowIsEmpty() const;
    // The next order index of a new row, and the rows it goes before moved up.
    void NumberNewRow(TQzmField& order);
    // Names joined by ";", trimmed, empty ones dropped.
    static std::vector<std::string> NameList(const std::string& text);
    std::unique_ptr<TPlmDeltaHandler> handler_;
    std::vector<TAppServerStatement> cascade_;
    TClock clock_;
    int64_t nextOrderIndex_ = -1;
    bool renumbering_ = false;
    bool applying_ = false;
    int autoCounter_ = 1;
    std::string orderFieldName_ = "ORDER_IDX";

    // The number of retries the warning box offers per open.
    static constexpr int MaxTries = 3;

    void OpenFromFile();
    void FetchFromWado();
    // Sends the request for the current settings (SUMIT, OBJECT or PHP); the answer, or
    // none, becomes the table's.
    void SendRequest();
    std::unique_ptr<TDicomAttributes> BuildRequest();
    // The answer's result; a failure raises, after the retry box in plmLoadFromNetwork.
    void CheckAnswer();
    void SetUpStructure();
    void SetUpFields();
    void ApplyStateRules();
    void ApplySortOrder();
    void ConcatenateFields();
    TPlmState* CurrentState() const;
    void ConnectMasterLink();
    void FreeLinkedTables();
    void FreeRefreshTimer();
    void RefreshTick();
    void ApplyMasterReadOnly(TQzmCustomMemTable& master);
    TPlmDBTable* MasterTable() const;
    // Why a detail table of that name may not open below this one; empty: it may.
    std::string ChainRefusal(const std::string& name) const;

    std::string dataFileName_;
    TDicomAttributes* sourceData_ = nullptr;
    bool loading_ = false;
    std::unique_ptr<TDicomAttributes> ownedAnswer_;
    TDicomAttributes* answer_ = nullptr;
    std::string physicalTableName_;
    std::string dbLinkName_;
    std::vector<std::string> primaryKeys_;
    std::vector<std::string> defaultValues_;
    std::vector<std::string> extraFieldDescriptors_, concatenatedFields_, allowedProfiles_, allowedStates_;
    std::string profileName_, stateName_;
    std::vector<std::unique_ptr<TDicomAttributes>> pendingRecordItems_;
    std::string extraDetailFilter_;
    std::unique_ptr<TPlmSQLData> sqlData_;
    std::array<std::vector<std::string>, 7> furtherTexts_;
    int databaseType_ = 0;
    TPlmTable* definition_ = nullptr;
    std::vector<std::string> treeFields_;
    std::vector<TAppServerParam> parameters_;

    std::vector<std::string> objectTaskSQL_;
    std::string dataFileDirectory_;
    TPlmDBTableLoadMode tableLoadMode_ = plmLoadFromNetwork;
    std::string whereSQL_, database_, sql_, objectName_, phpScript_;
    int32_t fetchCount_ = -1;
    int32_t fetchStart_ = 0;

    TQzmDataSource dataSource_;
    TQzmDataLink masterLink_;
    std::vector<std::unique_ptr<TPlmDBTable>> details_, lookups_;
    std::unique_ptr<TViewTimer> refreshTimer_;
    int refreshTicks_ = 0;
    bool immediateRefresh_ = false;
    // Emptied for a null master value since the last reload.
    bool emptiedByMaster_ = false;
};

} // namespace vistrel

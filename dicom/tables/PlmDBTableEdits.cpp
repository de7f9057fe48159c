// TPlmDBTable's editing and saving: the delta handler's batch, single statements, keys
// from the server, and ApplyUpdates with its failure path.
#include <filesystem>

#include "dicom/tables/AppServerDataFile.h"
#include "dicom/tables/AppServerRequests.h"
#include "dicom/tables/PlmDBTable.h"
#include "dicom/tables/PlmSQLData.h"
#include "dicom/dictionary/PlmMsg.h"
#include "platform/graphics/UiServices.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {
namespace {

constexpr std::string_view ReadOnlyData = "This dataset is opened as readonly!";

bool ServerMode(TPlmDBTableLoadMode mode) { return mode == plmLoadFromNetwork || mode == plmLoadFromWadoPost; }

} // namespace

// Creates the handler once, then refreshes its table name and keys on each call, so that a save
// works with the present names. The callback holds this table's pointer, so the handler must not
// outlive the table.
TPlmDeltaHandler& TPlmDBTable::Handler() {
    if (!handler_) {
        handler_ = std::make_unique<TPlmDeltaHandler>();
        handler_->Owner = this;
        handler_->ColumnName = [this](const TQzmField& field) { return ColumnName(field); };
    }
    if (DeltaHandler() != handler_.get()) handler_->SetDataSet(this);
    handler_->TableReference = SqlTableReference(dbLinkName_, physicalTableName_);
    // the key fields by the names the table's fields have (a BYNAME renames them)
    handler_->PrimaryKeys.clear();
    for (const std::string& key : primaryKeys_) {
        const TQzmField* field = DefinedField(key);
        // A key without a field stays in the list under its own name, and KeyCondition throws for
        // it once a changed row needs the key.
        handler_->PrimaryKeys.push_back(field ? field->FieldName() : key);
    }
    return *handler_;
}

std::string TPlmDBTable::ColumnName(const TQzmField& field) const {
    if (definition_)
        if (const TPlmFieldGroup* group = definition_->FieldByName(field.FieldName())) return group->Name;
    return field.FieldName();
}

// Sends one request and returns its answer, which is not null: a missing client, post handler or
// answer throws. It does not judge the answer; callers read success and message with
// ReadResultAnswer.
std::unique_ptr<TDicomAttributes> TPlmDBTable::Exchange(std::unique_ptr<TDicomAttributes> request) {
    if (!AppSrvClient) throw EDatabaseError(objectName_ + std::string(KitMessages[195]));
    std::unique_ptr<TDicomAttributes> answer;
    if (tableLoadMode_ == plmLoadFromNetwork) {
        TPlmCustomDicomConnection& connection = *AppSrvClient;
        // Datasets left from an earlier request would otherwise stand in front of this answer.
        connection.ClearReceived();
        bool completed = false;
        try {
            completed = connection.ServerRequest(std::move(request));
            TReceivedDatasets* received = connection.ReceivedDatasets();
            if (completed && received && !received->empty()) answer = std::move(received->front());
        } catch (...) {
            if (AppSrvClient) AppSrvClient->ClearReceived();
            throw;
        }
        if (AppSrvClient) AppSrvClient->ClearReceived();
        if (!completed) throw EDatabaseError("The application server did not complete the request");
    } else {
        if (!OnHttpPost) throw Exception("You must set http post event");
        const std::string address = SqlPostAddress(AppSrvClient->Host(), AppSrvClient->Port());
        TMemoryStream body, response;
        WriteRequestBody(*request, body);
        body.Seek(0, TSeekOrigin::soBeginning);
        OnHttpPost(this, address, body, response);
        answer = ReadResponseBody(response);
    }
    if (!answer) throw EDatabaseError("The application server sent no answer");
    return answer;
}

void TPlmDBTable::ExecuteSQL(const std::string& database, const std::string& sql) {
    std::unique_ptr<TDicomAttributes> answer = Exchange(BuildExecRequest(database, {TAppServerStatement{sql, {}}}));
    const TResultAnswer result = ReadResultAnswer(*answer);
    if (result.Success) return;
    Ui().ShowMessage(std::string(KitMessages[223]) + result.Message);
    throw EDatabaseError(result.Message);
}

// Asks the server for a key value for the field's column. A GENID default calls this, so each such
// row costs a round trip, and a failed request throws out of the insert.
int64_t TPlmDBTable::GenerateID(const TQzmField& field) {
    if (!definition_) throw EDatabaseError(objectName_ + ": a key needs the table's definition");
    std::unique_ptr<TDicomAttributes> answer =
        Exchange(BuildGenIdRequest({database_, physicalTableName_, ColumnName(field)}));
    const TResultAnswer result = ReadResultAnswer(*answer);
    if (!result.Success) throw EDatabaseError(result.Message);
    const std::string key = Trim(GetString(*answer, apptag::ParamKind));
    if (key.empty()) throw EDatabaseError("The application server gave no key for " + field.FieldName());
    return StrToInt64(key);
}

// Sends the batch as one request and returns normally only on success or with nothing to send.
// Only a refusal answered over the network connection can be retried: an exception from Exchange
// leaves the loop at once.
void TPlmDeltaHandler::ExecuteBatch() {
    if (batch_.empty()) return;
    // the statements leave the batch whatever happens; a retry sends them again
    const std::vector<TAppServerStatement> statements = TakeBatch();
    TPlmDBTable& table = *Owner;
    const TPlmDBTableLoadMode mode = table.TableLoadMode();
    if (!ServerMode(mode)) throw Exception(std::string(ReadOnlyData));
    // offered counts the dialogs already shown. Were MaxTries 3, they would offer 3, 2 and 1
    // tries, and the fourth failure would throw without asking.
    for (int offered = 0;; ++offered) {
        std::unique_ptr<TDicomAttributes> answer = table.Exchange(BuildExecRequest(table.Database(), statements));
        const TResultAnswer result = ReadResultAnswer(*answer);
        if (result.Success) return;
        if (mode != plmLoadFromNetwork || offered >= TPlmDBTable::MaxTries) throw EDatabaseError(result.Message);
        const std::string text = result.Message + "\r\n. You can try " + IntToStr(TPlmDBTable::MaxTries - offered) +
                                 " times!";
        if (Ui().MessageBox(text, "Warning", mbbAbortRetryIgnoreHelp, mbiWarning, mrRetry) != mrRetry)
            throw EDatabaseError(result.Message);
    }
}

// Returns true only when the file was written. A pending edit is posted first, so that
// ChangedRowCount sees it.
bool TPlmDBTable::SaveDataFile() {
    if (dataFileName_.empty()) return false;
    if (State() == dsEdit || State() == dsInsert) Post();
    // With an error code the file test does not throw; a file that cannot be examined counts as
    // missing and is written.
    std::error_code ec;
    // nothing changed since the file was read or written: it stays as it is
    if (ChangedRowCount() == 0 && std::filesystem::is_regular_file(dataFileName_, ec)) return false;
    std::string script;
    for (size_t i = 0; i < objectTaskSQL_.size(); ++i) script += (i ? "\r\n" : "") + objectTaskSQL_[i];
    // a table whose script came with its file keeps that one
    if (script.empty() && answer_) script = GetString(*answer_, apptag::TaskDefine);
    const bool filtered = Filtered();
    const TBookmark mark = IsEmpty() ? 0 : GetBookmark();
    auto restore = [&] {
        SetFiltered(filtered);
        if (mark && BookmarkValid(mark)) GotoBookmark(mark);
    };
    try {
        // Rows hidden by the filter belong in the file too.
        SetFiltered(false);
        WriteDataFile(dataFileName_, *this, script);
    } catch (...) {
        // Commit was not reached, so the changes still count as pending and a later save can write
        // them.
        restore();
        throw;
    }
    // the rows written are the new base
    Commit();
    StartTransaction();
    CheckPoint();
    restore();
    return true;
}

// Saves the details first, then this table. The result speaks for this table alone, and false can
// also mean that there was nothing to save.
bool TPlmDBTable::ApplyUpdates() {
    // a post inside the updates (NEEDLOCK) does not start them again
    if (applying_) return false;
    applying_ = true;
    // The destructor clears the flag on return and on exception alike; left set, it would block
    // later saves.
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{applying_};
    for (const auto& detail : details_) detail->ApplyUpdates();
    if (!Active() || !definition_) return false;
    if (tableLoadMode_ == plmLoadFromFile) return SaveDataFile();
    if (!ServerMode(tableLoadMode_)) return false;
    return SendUpdates();
}

// Builds one batch from the queued cascade and this table's changes and sends it. A failure is
// shown to the user, the rows are reloaded and false is returned.
bool TPlmDBTable::SendUpdates() {
    TPlmDeltaHandler* handler = nullptr;
    const TBookmark mark = IsEmpty() ? 0 : GetBookmark();
    // Key values are kept as text because Reload replaces the rows; Locate then finds the row
    // again by its key.
    std::vector<std::string> keyValues;
    std::string keyNames;
    if (mark)
        for (const std::string& key : primaryKeys_)
            if (const TQzmField* field = DefinedField(key)) {
                keyNames += (keyNames.empty() ? "" : ";") + field->FieldName();
                keyValues.push_back(field->AsString());
            }
    try {
        // the handler checks the table's names (the link name comes from the server)
        handler = &Handler();
        handler->ClearBatch();
        // The details' DELETEs go in before Resolve adds this table's own statements, so children
        // leave before their master row.
        for (const TAppServerStatement& statement : cascade_) handler->AddStatement(statement);
        Resolve();
        handler->ExecuteBatch();
    } catch (const std::exception& e) {
        if (handler) handler->ClearBatch();
        // Rollback undoes the deletions that queued these statements, so a later save must not
        // send them.
        cascade_.clear();
        Ui().ShowMessage(std::string(KitMessages[223]) + "\r\n" + e.what());
        try {
            Rollback();
            StartTransaction();
            Reload();
            if (!keyValues.empty()) Locate(keyNames, keyValues);
        } catch (const std::exception& reload) {
            Ui().ShowMessage(reload.what());
            Close();
        }
        return false;
    }
    cascade_.clear();
    Commit();
    StartTransaction();
    CheckPoint();
    if (mark && BookmarkValid(mark)) GotoBookmark(mark);
    for (const auto& detail : details_) detail->ApplyUpdates();
    return true;
}

} // namespace vistrel

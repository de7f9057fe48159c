/*
 * Opens a memory table on rows that come from a data file, a ready-made answer, an HTTP handler or
 * the application server. InternalOpen gets one answer according to the load mode, CheckAnswer
 * accepts it or asks for a retry, and SetUpStructure takes the definition and the field
 * definitions from it before the base class opens the table. DoAfterOpen then fills the rows,
 * applies the display, state and sort rules and turns on change tracking last. The parsed
 * definition and the field definitions outlive a close, so a reopen uses them again until
 * SetObjectName clears them.
 */
#include "dicom/tables/PlmDBTable.h"

#include <sys/stat.h>

#include "dicom/tables/AppServerDataFile.h"
#include "dicom/tables/AppServerRequests.h"
#include "dicom/tables/AppServerRows.h"
#include "dicom/tables/PlmSQLData.h"
#include "dicom/tables/PlmSQLParser.h"
#include "dicom/dictionary/PlmMsg.h"
#include "platform/graphics/UiServices.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {
namespace {

constexpr std::string_view NoData = "Não consegui carregar os dados";

// Only a regular file counts; a directory of that name is treated as absent.
bool FileExists(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += "\r\n";
        text += lines[i];
    }
    return text;
}

// Keeps empty parts and gives at least one, so parts[0] can be read without a check: "A;;B" gives
// "A", "" and "B", and an empty text gives one empty part.
std::vector<std::string> SplitOn(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t p; (p = text.find(separator, start)) != std::string::npos; start = p + 1)
        parts.push_back(text.substr(start, p - start));
    parts.push_back(text.substr(start));
    return parts;
}

// Parses script into data; errors, or a script without tables, raise the parser's output.
void ParseInto(TPlmSQLData& data, const std::string& script, bool needTable) {
    // The parser fills data directly, so what it held before is gone even when the parse then
    // fails.
    data.Clear();
    TPlmSQLParser parser;
    parser.SetSQLData(&data);
    parser.SetSource(script);
    parser.Parse();
    if (parser.ErrorCount() > 0 || (needTable && data.Tables->Count() == 0))
        throw Exception(parser.ErrorOutput().empty() ? std::string("The definition holds no table")
                                                     : parser.ErrorOutput());
}

// Every field of the table's groups, nested groups included; detail groups hold another
// table's fields.
void CollectFields(TPlmCollect& node, std::vector<TPlmFieldGroup*>& fields) {
    for (TPlmCollect* child : node.ChildList()) {
        auto* group = dynamic_cast<TPlmFieldGroup*>(child);
        if (!group) continue;
        if (group->IsField)
            fields.push_back(group);
        else if (!group->IsDetail)
            CollectFields(*group, fields);
    }
}

// The answer a data file stands for when there is none yet: the script, a descriptor
// per defined field and no rows.
std::unique_ptr<TDicomAttributes> Skeleton(TPlmTable& table, const std::string& script) {
    auto answer = std::make_unique<TDicomAttributes>();
    // CheckAnswer runs on this answer just as on one from the server, so it has to carry an
    // operation result too.
    SetInteger(*answer, apptag::DBOperationResult, 1);
    SetString(*answer, apptag::TaskDefine, script);
    std::vector<TPlmFieldGroup*> fields;
    CollectFields(table, fields);
    for (TPlmFieldGroup* f : fields) {
        TFieldDescriptor d;
        d.Name = f->Name;
        d.TypeCode = DefinitionTypeCode(f->DataType);
        // The definition language has no code for types such as ftLargeint; FieldTypeCode has one
        // for every type, here 2.
        if (!d.TypeCode) d.TypeCode = FieldTypeCode(f->DataType);
        // Keeps what stands before the comma, so "10,2" becomes "10". Without a comma, find gives
        // npos and the whole text stays.
        d.SizeText = f->SizeText.substr(0, f->SizeText.find(','));
        d.Required = !f->Nullable;
        AddFieldDescriptor(*answer, d);
    }
    FindOrAdd(*answer, apptag::AllData);
    return answer;
}

} // namespace

TPlmDBTable::TPlmDBTable() : sqlData_(std::make_unique<TPlmSQLData>()) {
    SetEnableVersioning(false);
    SetAutoReposition(true);
    SetSortOptions(mtcoIgnoreLocale);
    ConnectMasterLink();
}

TPlmDBTable::~TPlmDBTable() {
    // Closing here still reaches this class's own close handling; a virtual call made from the
    // base destructor would no longer do so.
    Close();
    FreeLinkedTables();
}

void TPlmDBTable::SetSQL(const std::string& value) {
    sql_ = value;
    Close();
    FieldDefs().Clear();
}

// Setting the same name again changes nothing and leaves the table open. A new name closes the
// table first, then drops the definition and the fields, so that the next open learns both from
// its answer.
void TPlmDBTable::SetObjectName(const std::string& value) {
    if (value == objectName_) return;
    Close();
    objectName_ = value;
    sqlData_->Clear();
    FieldDefs().Clear();
    definition_ = nullptr;
}

void TPlmDBTable::ParseDefinition(const std::string& script) {
    // definition_ points into sqlData_, which ParseInto clears. Resetting it first means that a
    // parse error leaves no pointer to a table that is gone. A script without a table called
    // objectName_ also leaves it null.
    definition_ = nullptr;
    ParseInto(*sqlData_, script, false);
    definition_ = sqlData_->Tables->FindTable(objectName_);
}

void TPlmDBTable::Reopen() {
    // a pending edit is posted first, so that it goes with the updates
    if (State() == dsEdit || State() == dsInsert) Post();
    // Has to come before Reload, which closes the table and loads its rows anew from the source.
    ApplyUpdates();
    Reload();
}

// EnableControls is called once on each way out, with or without an exception, to balance the
// DisableControls at the top. SetProfileName and SetStateName keep the same pairing around their
// own calls.
void TPlmDBTable::Reload() {
    DisableControls();
    try {
        Close();
        Open();
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

void TPlmDBTable::SetProfileName(const std::string& name) {
    if (name == profileName_) return;
    DisableControls();
    try {
        profileName_ = name;
        // The rows are fetched again only if the table is open and its definition names a profile
        // field; otherwise the new name is just kept for a later request.
        if (definition_ && Active() && !definition_->ProfileField.empty()) {
            if (definition_->States) {
                bool allowed = false;
                // A state that the allowed list lacks gives way to the first allowed one, or to
                // none when the list is empty: with "A" and "B" allowed, "C" becomes "A".
                for (const std::string& s : allowedStates_) allowed = allowed || s == stateName_;
                if (!allowed) stateName_ = allowedStates_.empty() ? std::string() : allowedStates_.front();
            }
            Reopen();
        }
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

void TPlmDBTable::SetStateName(const std::string& name) {
    if (name == stateName_) return;
    DisableControls();
    try {
        stateName_ = name;
        if (definition_ && Active() && definition_->States) Reopen();
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

TPlmState* TPlmDBTable::CurrentState() const {
    if (stateName_.empty() || !definition_ || !definition_->States) return nullptr;
    return definition_->States->FindState(stateName_);
}

bool TPlmDBTable::GetCanModify() {
    // While rows are being loaded, the read-only setting and the state's rules are lifted;
    // otherwise ReadRows could not append to a read-only table.
    if (loading_) return true;
    if (ReadOnly()) return false;
    const TPlmState* state = CurrentState();
    return !(state && state->Fields.size() == 1 && state->Fields.front() == "ALL");
}

// Posts a pending edit before the table closes. A Post that raises does not stop the close.
void TPlmDBTable::DoBeforeClose() {
    if (State() != dsEdit && State() != dsInsert) return;
    try {
        Post();
    } catch (...) {
    }
}

// An existing data file wins over the script, which serves only to build an answer without rows.
// With neither, answer_ stays null and CheckAnswer raises the error.
void TPlmDBTable::OpenFromFile() {
    const std::string script = JoinLines(objectTaskSQL_);
    // Relies on ParseInto having been called with needTable, so that there is a first table. The
    // pointer it returns belongs to data and must not outlive it. Setting objectName_ here is what
    // later lets ParseDefinition find the table.
    auto nameFrom = [&](TPlmSQLData& data) {
        TPlmTable* first = dynamic_cast<TPlmTable*>(data.Tables->Items(0));
        objectName_ = first->Name;
        dataFileName_ = vistrel::DataFileName(dataFileDirectory_, first->FileName);
        return first;
    };
    if (dataFileName_.empty()) {
        TPlmSQLData data;
        ParseInto(data, script, true);
        nameFrom(data);
    }
    if (FileExists(dataFileName_)) {
        ownedAnswer_ = ReadDataFile(dataFileName_);
    } else if (!objectTaskSQL_.empty()) {
        TPlmSQLData data;
        ParseInto(data, script, true);
        ownedAnswer_ = Skeleton(*nameFrom(data), script);
    }
    answer_ = ownedAnswer_.get();
}

void TPlmDBTable::FetchFromWado() {
    const std::string address = TableGetAddress(database_, objectName_, whereSQL_, fetchStart_, fetchCount_);
    if (!OnHttpGet) throw Exception("You must set http get event");
    TMemoryStream stream;
    OnHttpGet(this, address, stream);
    ownedAnswer_ = ReadResponseBody(stream);
    answer_ = ownedAnswer_.get();
}

// The first of SQL text, object name and script that is set decides the kind of request. The SQL
// request does not carry the pending record items, so they stay pending; the other two kinds take
// them along.
std::unique_ptr<TDicomAttributes> TPlmDBTable::BuildRequest() {
    std::vector<const TDicomAttributes*> records;
    for (const auto& item : pendingRecordItems_) records.push_back(item.get());
    std::unique_ptr<TDicomAttributes> request;
    if (!sql_.empty()) {
        if (database_.empty()) throw EDatabaseError(objectName_ + std::string(KitMessages[205]));
        request = BuildSumitRequest({database_, sql_, fetchCount_, fetchStart_, parameters_});
    } else if (!objectName_.empty()) {
        TObjectRequest r;
        r.ObjectName = objectName_;
        r.Profile = profileName_;
        r.State = stateName_;
        r.Filter = whereSQL_;
        r.FetchCount = fetchCount_;
        r.FetchStart = fetchStart_;
        r.Records = records;
        r.Params = parameters_;
        // The structure is asked for only while no definition is known, so a reopen of the same
        // object does not request it again.
        r.NeedStructure = !definition_;
        if (!definition_) r.Script = JoinLines(objectTaskSQL_);
        request = BuildObjectRequest(r);
        // Cleared only after the request is built, since r.Records holds plain pointers to these
        // items.
        pendingRecordItems_.clear();
    } else if (!phpScript_.empty()) {
        request = BuildPhpRequest({phpScript_, whereSQL_, fetchCount_, fetchStart_, records, parameters_});
        pendingRecordItems_.clear();
    } else {
        throw Exception("ObjectName or SQL or PHPScript not assign a value");
    }
    return request;
}

void TPlmDBTable::SendRequest() {
    ownedAnswer_.reset();
    answer_ = nullptr;
    std::unique_ptr<TDicomAttributes> request = BuildRequest();
    if (tableLoadMode_ == plmLoadFromNetwork) {
        TPlmCustomDicomConnection& connection = *AppSrvClient;
        // Empties the received list first, so that the data set taken from its front belongs to
        // this request.
        connection.ClearReceived();
        try {
            if (connection.ServerRequest(std::move(request))) {
                TReceivedDatasets* received = connection.ReceivedDatasets();
                if (received && !received->empty()) ownedAnswer_ = std::move(received->front());
            }
        } catch (const std::exception& e) {
            // The error is shown and not passed on; ownedAnswer_ stays empty, and CheckAnswer then
            // ends the open with its own message.
            Ui().ShowMessage(std::string(e.what()) + ",Please retry");
        }
        // the connection may be gone once the message box has let events run
        if (AppSrvClient) AppSrvClient->ClearReceived();
    } else {
        if (!OnHttpPost) throw Exception("You must set http post event");
        // In this mode the connection only supplies the host and port; the event handler does the
        // sending.
        const std::string address = SqlPostAddress(AppSrvClient->Host(), AppSrvClient->Port());
        TMemoryStream body, response;
        WriteRequestBody(*request, body);
        // Writing left the position at the end, and the handler is to read the body from its
        // start.
        body.Seek(0, TSeekOrigin::soBeginning);
        OnHttpPost(this, address, body, response);
        ownedAnswer_ = ReadResponseBody(response);
    }
    answer_ = ownedAnswer_.get();
}

void TPlmDBTable::CheckAnswer() {
    // Each pass judges one answer, and the user may ask for MaxTries repeats after the first
    // request. If MaxTries were 3, the prompts would offer 3, 2 and 1 more tries, and the fourth
    // failure would raise. Load modes other than the network one raise at the first failure.
    for (int tries = 0;; ++tries) {
        if (!answer_) throw Exception(std::string(NoData));
        const TResultAnswer result = ReadResultAnswer(*answer_);
        if (result.Success) return;
        const std::string message = std::string(KitMessages[222]) + result.Message;
        if (tableLoadMode_ != plmLoadFromNetwork || tries >= MaxTries) throw EDatabaseError(message);
        const std::string text = message + "\r\nTry " + IntToStr(MaxTries - tries) + " times!";
        if (Ui().MessageBox(text, "Warning", mbbAbortRetryIgnoreHelp, mbiWarning, mrRetry) != mrRetry)
            throw EDatabaseError(message);
        // The connection can go away while the message box is open, so it is checked again before
        // sending.
        if (!AppSrvClient) throw EDatabaseError(objectName_ + std::string(KitMessages[195]));
        SendRequest();
    }
}

void TPlmDBTable::InternalOpen() {
    // A fetch that gets nothing never reuses the previous answer.
    cascade_.clear();
    ownedAnswer_.reset();
    answer_ = nullptr;
    switch (tableLoadMode_) {
    case plmLoadFromFile:
        OpenFromFile();
        break;
    case plmLoadFromSourceData:
        if (objectName_.empty()) throw Exception("ObjectName not assign a value");
        // The answer is only borrowed here: ownedAnswer_ stays empty, and the source data must
        // live until DoAfterOpen has read the rows.
        answer_ = sourceData_;
        break;
    case plmLoadFromWado:
        FetchFromWado();
        break;
    case plmLoadFromNetwork:
    case plmLoadFromWadoPost:
        if (!AppSrvClient) throw EDatabaseError(objectName_ + std::string(KitMessages[195]));
        SendRequest();
        break;
    default:
        throw EDatabaseError("Unknown table load mode " + IntToStr(static_cast<int>(tableLoadMode_)));
    }
    CheckAnswer();
    SetUpStructure();
    TQzmCustomMemTable::InternalOpen();
}

void TPlmDBTable::SetUpStructure() {
    TTableAnswer table = ReadTableAnswer(*answer_);
    // Runs only while no definition is known, so a reopen keeps the database, keys, default values
    // and tree fields taken at the first open.
    if (!definition_) {
        furtherTexts_ = table.FurtherTexts;
        if (tableLoadMode_ == plmLoadFromNetwork || tableLoadMode_ == plmLoadFromWadoPost) {
            databaseType_ = table.DatabaseType;
            dbLinkName_ = table.LinkName;
        }
        if (!table.Script.empty()) ParseDefinition(table.Script);
        if (definition_) {
            physicalTableName_ = definition_->FileName;
            database_ = definition_->Database;
            defaultValues_ = TextLines(definition_->DefaultsText());
            primaryKeys_ = definition_->PrimaryKey;
            treeFields_ = TextLines(definition_->TreeFieldsText());
            // The first allowed profile and state are only defaults; a name that is already set is
            // kept.
            if (!definition_->ProfileField.empty() && profileName_.empty() && !allowedProfiles_.empty())
                profileName_ = allowedProfiles_.front();
            if (!profileName_.empty() && definition_->States && stateName_.empty() && !allowedStates_.empty())
                stateName_ = allowedStates_.front();
        }
    }
    if (FieldDefs().Count() > 0) return;
    for (TFieldDescriptor& d : table.Descriptors) {
        if (definition_)
            if (TPlmFieldGroup* f = definition_->FieldByName(d.Name); f && !f->ByName.empty()) d.Name = f->ByName;
    }
    std::vector<TFieldDescriptor> all = table.Descriptors;
    // An entry reads "name;code;size": "NOTE;1;40" adds a text field of size 40. A code outside 2
    // to 9 becomes 1, and without a code the field also reads as text. These fields must follow
    // those of the answer, because ReadRows fills fields by position.
    for (const std::string& entry : extraFieldDescriptors_) {
        const std::vector<std::string> parts = SplitOn(entry, ';');
        TFieldDescriptor d;
        d.Name = parts[0];
        if (parts.size() > 1) {
            const int code = StrToIntDef(parts[1], 0);
            d.TypeCode = code >= 2 && code <= 9 ? code : 1;
        }
        if (parts.size() > 2) d.SizeText = parts[2];
        all.push_back(d);
    }
    for (size_t i = 0; i < all.size(); ++i) {
        if (Trim(all[i].Name).empty()) throw EDatabaseError("Field " + IntToStr(int(i) + 1) + " of the answer has no name");
        // Names are compared without regard to case, and after the renaming above, so "ID" and
        // "id" clash, as do two columns given the same ByName.
        for (size_t j = 0; j < i; ++j)
            if (SameText(all[i].Name, all[j].Name))
                throw EDatabaseError("The field \"" + all[i].Name + "\" is defined twice");
    }
    // all the fields or none: a half-defined table would skip this set-up at the next open
    try {
        DefineFields(all, FieldDefs());
    } catch (...) {
        FieldDefs().Clear();
        throw;
    }
}

// An entry "T=A;B" fills T with the texts of A and B, each followed by a tab, so "x" and "y" give
// "x", tab, "y", tab. All the names are looked up before the first row is edited. DoAfterOpen
// calls this while loading_ is set, so it also works on a read-only table.
void TPlmDBTable::ConcatenateFields() {
    std::vector<std::pair<TQzmField*, std::vector<TQzmField*>>> targets;
    for (const std::string& entry : concatenatedFields_) {
        const size_t eq = entry.find('=');
        if (eq == std::string::npos) continue;
        TQzmField& target = FieldByName(entry.substr(0, eq));
        std::vector<TQzmField*> sources;
        for (const std::string& name : SplitOn(entry.substr(eq + 1), ';'))
            if (!name.empty()) sources.push_back(&FieldByName(name));
        targets.emplace_back(&target, sources);
    }
    if (targets.empty()) return;
    for (First(); !Eof(); Next()) {
        Edit();
        for (auto& [target, sources] : targets) {
            std::string text;
            for (TQzmField* s : sources) text += s->AsString() + "\t";
            target->SetAsString(text);
        }
        Post();
    }
    First();
}

void TPlmDBTable::DoAfterOpen() {
    // the loaded rows are the server's, not changes: versioning stays off until they are in
    SetEnableVersioning(false);
    try {
        if (answer_) {
            loading_ = true;
            try {
                ReadRows(*answer_, *this);
                ConcatenateFields();
            } catch (...) {
                // Reset on the failing path too; otherwise GetCanModify would go on allowing every
                // edit.
                loading_ = false;
                throw;
            }
            loading_ = false;
            First();
        }
        TQzmCustomMemTable::DoAfterOpen();
        if (definition_) {
            SetUpFields();
            ApplyStateRules();
            ApplySortOrder();
        }
    } catch (...) {
        // an open that failed leaves no table whose edits would go unrecorded
        Close();
        throw;
    }
    // The transaction and the checkpoint start after the loaded rows and the concatenated texts
    // are in, so that only later edits count as changes.
    SetVersioningMode(mtvmAllSinceCheckPoint);
    SetEnableVersioning(true);
    StartTransaction();
    CheckPoint();
}

void TPlmDBTable::SetUpFields() {
    const std::string stateField = definition_->States ? definition_->States->Name : std::string();
    for (int i = 0; i < FieldCount(); ++i) {
        TQzmField& field = Fields(i);
        TPlmFieldGroup* f = definition_->FieldByName(field.FieldName());
        if (!f) {
            // The columns that hold the profile and the state are hidden when the definition does
            // not list them as fields; other unlisted columns keep their settings.
            if (SameText(field.FieldName(), definition_->ProfileField) ||
                (!stateField.empty() && SameText(field.FieldName(), stateField)))
                field.SetVisible(false);
            continue;
        }
        field.SetEditMask(f->PictureMask);
        // A width of 0 hides the field, a positive one gets 3 added (10 becomes 13), and a
        // negative one leaves the default width.
        if (f->WidthInGrid == 0)
            field.SetVisible(false);
        else if (f->WidthInGrid > 0)
            field.SetDisplayWidth(f->WidthInGrid + 3);
        field.SetRequired(!f->Nullable);
        std::string label;
        if (!profileName_.empty()) label = f->ProfileText("PROMPT", profileName_);
        // The prompt of the current profile goes before the field's general prompt, which serves
        // when there is no profile or its prompt is empty.
        field.SetDisplayLabel(label.empty() ? f->Prompt1 : label);
    }
}

void TPlmDBTable::ApplyStateRules() {
    const TPlmState* state = CurrentState();
    if (!state) return;
    if (!state->Fields.empty()) {
        const bool all = state->Fields.front() == "ALL";
        // Tag 1 marks a field as read-only and 0 as editable. All fields first get the opposite of
        // what the list says, then the listed ones are set. With fields A and B and A listed, a
        // read-only list gives A 1 and B 0, and an editable list gives A 0 and B 1. "ALL" sets
        // every tag to 1.
        for (int i = 0; i < FieldCount(); ++i) Fields(i).SetTag(all ? 1 : (state->FieldsReadOnly ? 0 : 1));
        if (!all)
            for (const std::string& name : state->Fields)
                if (TQzmField* field = FindField(name)) field->SetTag(state->FieldsReadOnly ? 1 : 0);
    }
    if (!state->Functions.empty() && OnDataStateChange)
        OnDataStateChange(*this, state->FunctionsDisabled, JoinLines(state->Functions));
}

void TPlmDBTable::ApplySortOrder() {
    const TPlmState* state = CurrentState();
    // The order field of the current state replaces the definition's sort order altogether and
    // sorts descending.
    if (state && !state->OrderField.empty()) {
        SortOn(state->OrderField, mtcoDescending | mtcoIgnoreLocale);
        return;
    }
    std::string names = definition_->SortFieldsText();
    // The definition separates its sort fields by commas, while SortOn is given them with
    // semicolons: "A,B" becomes "A;B".
    for (char& c : names)
        if (c == ',') c = ';';
    if (!names.empty()) SortOn(names, mtcoIgnoreLocale);
}

} // namespace vistrel

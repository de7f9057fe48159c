/*
 * Reads the text of a table-definition script into the nodes of data_ by recursive descent,
 * choosing each branch from token_, the one token read but not yet consumed. Parse starts the run,
 * Get moves it on, and the Expect methods check and consume; a mismatch is recorded and reading
 * goes on with the same token. Tables, groups and fields can nest through inline lookup tables, so
 * depth_ bounds the recursion and ancestors_ holds the tables still open. Clause order matters,
 * because later clauses are checked against profiles and states read earlier. The messages end up
 * in errorOutput_.
 */
#include "dicom/tables/PlmSQLParser.h"

#include <algorithm>
#include <charconv>

#include "platform/runtime/Exceptions.h"

namespace vistrel {

namespace {

constexpr std::string_view CRLF = "\r\n";
constexpr unsigned char CR = 13, LF = 10;
// The part of an overlong source line an error block shows, on each side of the marker.
constexpr size_t LineWindow = 512;

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    return text;
}

// Cuts one byte off each end without looking at it. A text under two bytes, such as the empty
// result of a failed ExpectText, gives an empty text, which also keeps size() - 2 from wrapping
// round.
std::string Unquoted(const std::string& text) { return text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string(); }

std::string Joined(const TPlmStrings& items, std::string_view separator) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) text += separator;
        text += items[i];
    }
    return text;
}

} // namespace

// Codes with a text of their own are caught by the switch and the rest are tested by range,
// keywords first. A new code that fits no case and no range reads "unknown error", so it needs an
// entry here too.
std::string PlmSQLErrorMessage(int error) {
    switch (error) {
    case tokEOF: return "EOF expected";
    case tokIdent: return "ident expected";
    case tokNumber: return "number expected";
    case tokString: return "string expected";
    case tokSpecial: return "Special expected";
    case errNotExpected: return "not expected";
    case errFieldType: return "invalid FieldType";
    case errUserItem: return "invalid UserItem";
    case errColumnDefine: return "invalid ColumnDefine";
    case errAnalyzeItem: return "invalid AnalyzeItem";
    case errQueryItem: return "invalid QueryItem";
    case errReportItem: return "invalid ReportItem";
    case errProgramItem: return "invalid TableItem";
    case errSelfReference: return "self-referencing table";
    case errNestingTooDeep: return "nesting too deep";
    case errStringTooLong: return "string too long";
    case errSourceTooLong: return "source too long";
    default: break;
    }
    if (error >= FirstKeywordToken && error <= LastKeywordToken)
        return "\"" + std::string(TokenSpelling(error)) + "\" expected";
    if (error >= 125 && error <= 129) return "invalid FieldItem";
    if (error >= errFirstMember && error <= errGroupLookupWhere) return "invalid FieldCollection";
    if (error >= errStateFields && error <= errStateFor) return "invalid TableStateItem";
    return "unknown error";
}

// ---- errors

bool TPlmSQLParser::SourceLine(int64_t line, std::string_view& text) {
    // Scans forward from the cached line. cachedStart_ is the offset at which line cachedLine_
    // begins, and the two move together, so a return from inside the loop leaves them valid.
    // Errors at rising line numbers go on from the last place instead of rescanning the source.
    const std::string_view source = Source();
    if (line < 1) return false;
    if (line < cachedLine_) {
        cachedLine_ = 1;
        cachedStart_ = 0;
    }
    // A line ends at CR, LF or CR LF; a break at the very end opens no line.
    auto lineEnd = [&](size_t from) {
        size_t at = from;
        while (at < source.size() && source[at] != '\r' && source[at] != '\n') ++at;
        return at;
    };
    while (cachedLine_ < line) {
        size_t end = lineEnd(cachedStart_);
        if (end >= source.size()) return false;
        end += static_cast<unsigned char>(source[end]) == CR && end + 1 < source.size() &&
                       static_cast<unsigned char>(source[end + 1]) == LF
                   ? 2
                   : 1;
        cachedStart_ = end;
        ++cachedLine_;
    }
    if (cachedStart_ >= source.size()) return false;
    const size_t end = lineEnd(cachedStart_);
    // Only a line that another line follows is shown; the last one reads as the end of the source.
    const size_t next = end + (end + 1 < source.size() && static_cast<unsigned char>(source[end]) == CR &&
                                       static_cast<unsigned char>(source[end + 1]) == LF
                                   ? 2
                                   : 1);
    if (next >= source.size()) return false;
    text = source.substr(cachedStart_, end - cachedStart_);
    return true;
}

std::string TPlmSQLParser::ErrorText(int error, int64_t line, int64_t column) {
    std::string block;
    block += CRLF;
    block += PlmSQLErrorMessage(error);
    block += CRLF;
    block += "Line " + std::to_string(line);
    block += CRLF;
    block += "Column " + std::to_string(column);
    block += CRLF;
    block += std::string(32, '.');
    block += CRLF;
    std::string_view text;
    if (SourceLine(line, text)) {
        // The marker goes column - 2 bytes into the line, held within the text: for "ABCDEF" and
        // column 5 the block shows "ABC ERROR->DEF". Columns 1 and 2 both put it in front of the
        // line, and a column past the end puts it after the last byte.
        const auto at = static_cast<size_t>(std::clamp<int64_t>(column - 2, 0, static_cast<int64_t>(text.size())));
        // An overlong line is shown around the marker only.
        const size_t from = text.size() > 2 * LineWindow && at > LineWindow ? at - LineWindow : 0;
        // Lines of up to 1024 bytes are shown whole. In a line of 3000 bytes with the marker at
        // 2000, from is 1488 and to is 2512.
        const size_t to = text.size() > 2 * LineWindow ? std::min(text.size(), at + LineWindow) : text.size();
        block += text.substr(from, at - from);
        block += " ERROR->";
        block += text.substr(at, to - at);
    } else {
        block += "[End Of Source File]";
    }
    block += CRLF;
    return block;
}

// An error is reported when at least two tokens have been read since the last one, or when the
// caller sets always. Errors held back also reset the distance, so a run of follow-up errors stays
// quiet until two tokens pass without one. After Stop nothing more is recorded.
void TPlmSQLParser::SynErrorAt(int error, const TPlmTokenPlace& place, bool always) {
    if (stopped_) return;
    if (always || errorDistance_ >= 2) {
        // The limit holds for the text only; errorCount_ goes on counting, so it can be higher
        // than the number of blocks written.
        if (errorCount_ < MaxWrittenErrors) errorBuffer_ += ErrorText(error, place.Line, place.Column);
        ++errorCount_;
    }
    errorDistance_ = 0;
}

// Blames the unread token, the one that failed the test. Callers that have already consumed the
// culprit pass its saved place to SynErrorAt instead.
void TPlmSQLParser::SynError(int error) { SynErrorAt(error, Current()); }

// ---- tokens

void TPlmSQLParser::Get() {
    // After Stop the token stays tokEOF, so code that keeps calling Get cannot start reading
    // again.
    if (!stopped_) token_ = NextToken();
    ++errorDistance_;
}

// On a mismatch the token is not consumed: reading goes on as if the missing one had been there. A
// loop must therefore consume something itself or test token_, or it would spin on the same token.
void TPlmSQLParser::Expect(int token) {
    if (token_ == token)
        Get();
    else
        SynError(token);
}

// Get makes the checked token the previous one, so its text is read after the call. On a mismatch
// the result is empty and nothing is consumed; callers store that empty text and carry on.
std::string TPlmSQLParser::ExpectText(int token) {
    if (token_ != token) {
        SynError(token);
        return {};
    }
    Get();
    return PreviousText();
}

std::string TPlmSQLParser::ExpectUpper(int token) { return Upper(ExpectText(token)); }

std::string TPlmSQLParser::ExpectString() { return Unquoted(ExpectText(tokString)); }

// Used for the FROM and WHERE texts, where a token longer than MaxTokenText is an error and gives
// an empty text. The length is known once the token has been consumed, hence the error at
// Previous() and not at the unread token.
std::string TPlmSQLParser::ExpectSqlString() {
    if (token_ != tokString) {
        SynError(tokString);
        return {};
    }
    Get();
    if (Previous().Length > MaxTokenText) {
        SynErrorAt(errStringTooLong, Previous());
        return {};
    }
    return Unquoted(PreviousText());
}

// The whole token must be an int32_t: "1.5" stops at the point and "2147483648" overflows, and
// both give fallback without an error. A missing number gives fallback too, but ExpectText has
// then recorded the error.
int32_t TPlmSQLParser::ExpectNumber(int32_t fallback) {
    const std::string text = ExpectText(tokNumber);
    int32_t value = 0;
    const auto [end, rc] = std::from_chars(text.data(), text.data() + text.size(), value);
    return rc == std::errc() && end == text.data() + text.size() && !text.empty() ? value : fallback;
}

// Starts behind the opening parenthesis, which the caller consumes, and takes the closing one
// itself, so callers must not expect it again. The list has at least one entry; a missing name
// leaves an empty one.
TPlmStrings TPlmSQLParser::NameList(bool upper) {
    TPlmStrings names;
    names.push_back(upper ? ExpectUpper(tokIdent) : ExpectText(tokIdent));
    while (token_ == tokCOMMA) {
        Get();
        names.push_back(upper ? ExpectUpper(tokIdent) : ExpectText(tokIdent));
    }
    Expect(tokRPAREN);
    return names;
}

// ALL adds nothing, because an empty Profiles list already means every profile. Names go through
// AddProfile, which drops those the table does not declare, so the PROFILE clause has to be read
// before this.
void TPlmSQLParser::ProfileList(TPlmProfileListRelate* relate, int error) {
    if (token_ == tokALL) {
        Get();
    } else if (token_ == tokLPAREN) {
        Get();
        for (const auto& name : NameList(false))
            if (relate) relate->AddProfile(name);
    } else {
        SynError(error);
    }
}

// Table and Group share this counter: a table, its group, an inline lookup table in a field and
// that table's group make depth 4. A successful call must be paired with --depth_. The failing one
// is not, which does no harm since the parse has stopped and Parse resets the counter.
bool TPlmSQLParser::Enter() {
    if (++depth_ <= MaxNesting) return true;
    SynErrorAt(errNestingTooDeep, Current(), true);
    Stop();
    return false;
}

// Does not unwind anything. With token_ at tokEOF the open loops end, Get reads nothing and
// SynErrorAt is silent, so the methods on the stack return one after another.
void TPlmSQLParser::Stop() {
    stopped_ = true;
    token_ = tokEOF;
}

// Compares nodes, not names. The list holds the tables whose bodies are being read, outermost
// first, and clearing one of them would free groups that callers still refer to.
bool TPlmSQLParser::IsAncestor(const TPlmTable* table) const {
    return std::find(ancestors_.begin(), ancestors_.end(), table) != ancestors_.end();
}

// ---- the script

void TPlmSQLParser::Parse() {
    // Returns before the reset below, so the count and the output are set here; data_ is left as
    // it was.
    if (sourceText_.empty()) {
        errorCount_ = 0;
        errorOutput_ = "Empty Source";
        return;
    }
    Reset(sourceText_);
    // Each parse starts afresh: an error left by the last one must not hide the first here.
    errorDistance_ = 2;
    depth_ = 0;
    // Has to come before the first Get, which reads nothing while stopped_ is set.
    stopped_ = false;
    ancestors_.clear();
    // The cached offset belongs to the previous text and would point into the wrong line of a new
    // one.
    cachedLine_ = 1;
    cachedStart_ = 0;
    groupName_.clear();
    Get();
    errorBuffer_.clear();
    errorOutput_.clear();
    // Nothing here empties data_: nodes from an earlier parse stay until a declaration of the same
    // name refills them.
    if (!data_) throw Exception("SQLDData is Not assigned!");
    if (SourceTooLong()) {
        SynErrorAt(errSourceTooLong, TPlmTokenPlace{0, 0, 1, 1}, true);
        Stop();
    } else {
        Script();
    }
    // Each block begins with its own line break, so the heading needs none. Without errors the
    // output is empty.
    errorOutput_ = errorCount_ > 0 ? "*** Errors ***" + errorBuffer_ : errorBuffer_;
    errorBuffer_.clear();
}

// The three kinds of group may come in any order and number. The first token that opens none of
// them ends the loop, and Expect reports it unless it is the end of the script.
void TPlmSQLParser::Script() {
    for (;;) {
        if (token_ == tokTABLEGROUP)
            TableGroup();
        else if (token_ == tokTASKGROUP)
            TaskGroup();
        else if (token_ == tokVIEWGROUP)
            ViewGroup();
        else
            break;
    }
    Expect(tokEOF);
}

void TPlmSQLParser::TableGroup() {
    Get();
    // Kept in a member because Table reads it as well, also for lookup tables declared inline deep
    // inside this group.
    groupName_ = ExpectText(tokIdent);
    Expect(tokLBRACE);
    while (token_ == tokTABLE) Table(data_->Tables.get(), 2);
    Expect(tokRBRACE);
}

void TPlmSQLParser::TaskGroup() {
    Get();
    groupName_ = ExpectText(tokIdent);
    Expect(tokLBRACE);
    while (token_ == tokTASK) Task();
    Expect(tokRBRACE);
}

void TPlmSQLParser::ViewGroup() {
    Get();
    groupName_ = ExpectText(tokIdent);
    Expect(tokLBRACE);
    while (token_ == tokVIEW) View();
    Expect(tokRBRACE);
}

void TPlmSQLParser::View() {
    Get();
    const std::string name = ExpectText(tokIdent);
    // Taken before the next token is consumed, while Previous() is still the name.
    const auto line = static_cast<int32_t>(Previous().Line);
    TPlmView* view = data_->Views->FindView(name);
    if (view) {
        // A view declared again is refilled in place instead of being replaced, so the pointer
        // others may hold to it stays good.
        view->Clear();
        view->Fetch = 0;
    } else {
        auto made = std::make_unique<TPlmView>(data_->Views.get(), name);
        made->GroupName = groupName_;
        view = data_->Views->Add(std::move(made));
    }
    view->SourceLine = line;
    Expect(tokLBRACE);
    Expect(tokPLUGIN);
    Expect(tokIS);
    view->Plugin = ExpectText(tokIdent);
    Expect(tokDATABASE);
    Expect(tokIS);
    view->Database = ExpectText(tokIdent);
    if (token_ == tokFETCH) {
        Get();
        Expect(tokEQUAL);
        const int32_t fetch = ExpectNumber(0);
        // The range is tested before the cast, which would otherwise wrap: 70000 gives 0 here, not
        // 4464.
        view->Fetch = fetch >= 0 && fetch <= 0xFFFF ? static_cast<uint16_t>(fetch) : 0;
    }
    // Reads pairs such as A(B) with no separator between them. Both lists grow by one in each
    // round, even when the expression is missing, so equal indexes stay one column.
    while (token_ == tokIdent) {
        Get();
        view->ColumnNames.push_back(PreviousText());
        Expect(tokLPAREN);
        view->ColumnExprs.push_back(ExpectText(tokIdent));
        Expect(tokRPAREN);
    }
    Expect(tokFROM);
    view->FromText = ExpectSqlString();
    Expect(tokWHERE);
    view->WhereText = ExpectSqlString();
    Expect(tokRBRACE);
}

void TPlmSQLParser::Task() {
    Get();
    const std::string name = ExpectText(tokIdent);
    const auto line = static_cast<int32_t>(Previous().Line);
    TPlmTask* task = data_->Tasks->FindTask(name);
    if (task) {
        // Clearing frees the old MASTER relations; without it Add would keep those and drop new
        // ones of the same name.
        task->Clear();
    } else {
        auto made = std::make_unique<TPlmTask>(data_->Tasks.get(), name);
        made->GroupName = groupName_;
        task = data_->Tasks->Add(std::move(made));
    }
    task->SourceLine = line;
    Expect(tokLBRACE);
    Expect(tokPLUGIN);
    Expect(tokIS);
    task->Plugin = ExpectText(tokIdent);
    Expect(tokDATASET);
    Expect(tokIS);
    task->Dataset = ExpectText(tokIdent);
    while (token_ == tokMASTER) {
        Get();
        Expect(tokLPAREN);
        // MASTER (T BY A=B, C=D) gives a relation named T with the key pairs "A=B" and "C=D". A
        // second relation to the same name in this task is freed by Add.
        auto relation = std::make_unique<TPlmDetailTable>(task, ExpectText(tokIdent));
        Expect(tokBY);
        for (;;) {
            std::string pair = ExpectText(tokIdent);
            Expect(tokEQUAL);
            pair += "=" + ExpectText(tokIdent);
            relation->KeyPairs.push_back(std::move(pair));
            if (token_ != tokCOMMA) break;
            Get();
        }
        Expect(tokRPAREN);
        task->Add(std::move(relation));
    }
    Expect(tokRBRACE);
}

// ---- tables

TPlmTable* TPlmSQLParser::Table(TPlmCollect* owner, int kind) {
    // Handles both a table of a TABLEGROUP (kind 2) and one declared inline after LOOKUP ... OF
    // (kind 0), whose owner is the field or group doing the lookup. The result is none when
    // nesting is too deep or when the body went into a scratch table; callers then set no link.
    if (!Enter()) return nullptr;
    Get();
    // Saved now, because by the time the name has been looked up the unread token is the one after
    // it.
    const TPlmTokenPlace namePlace = Current();
    const std::string name = ExpectText(tokIdent);
    const auto line = static_cast<int32_t>(Previous().Line);
    // A table that encloses this declaration would be cleared under the parse: it is read
    // into a scratch table that is dropped.
    std::unique_ptr<TPlmTable> scratch;
    TPlmTable* table = data_->Tables->FindTable(name);
    if (table && IsAncestor(table)) {
        SynErrorAt(errSelfReference, namePlace);
        table = nullptr;
    } else if (table) {
        // The last declaration of a table wins, unlike entries inside a table, where Add keeps the
        // first. The node itself survives, so links to it hold. Clear leaves the owner, kind,
        // group name and line alone, which is why they are set again here.
        table->Clear();
        table->Owner = owner;
    } else {
        table = data_->Tables->Add(std::make_unique<TPlmTable>(owner, name));
    }
    if (!table) {
        // Reading into a throwaway table still consumes the whole declaration, so the parser goes
        // on behind its closing brace instead of reporting every clause in it.
        scratch = std::make_unique<TPlmTable>(nullptr, name);
        table = scratch.get();
    }
    table->Kind = kind;
    table->GroupName = groupName_;
    table->SourceLine = line;
    Expect(tokLPAREN);
    table->FileName = ExpectUpper(tokIdent);
    Expect(tokRPAREN);
    Expect(tokLBRACE);
    // On the list while the body is read, so that a DETAIL or inline TABLE inside it that names
    // this table is caught by IsAncestor.
    ancestors_.push_back(table);
    TableBody(*table);
    ancestors_.pop_back();
    Expect(tokRBRACE);
    --depth_;
    return scratch ? nullptr : table;
}

// The clauses come in one fixed order; optional ones are recognised by their first token. States
// precede USERGROUP, and profiles precede reports, queries, analyses and programs, because those
// entries are checked against them. Plugin, database and AUTOCREATE precede the groups, since
// Detail copies them.
void TPlmSQLParser::TableBody(TPlmTable& table) {
    Expect(tokPLUGIN);
    Expect(tokIS);
    table.Plugin = ExpectText(tokIdent);
    if (token_ == tokAUTOCREATE) {
        Get();
        table.AutoCreate = true;
    }
    if (token_ == tokMULTIDATABASE) {
        Get();
        table.MultiDatabase = true;
    }
    if (token_ == tokNEEDLOCK) {
        Get();
        table.NeedLock = true;
    }
    if (token_ == tokOWNER) {
        Get();
        Expect(tokIS);
        table.OwnerName = ExpectText(tokIdent);
    }
    Expect(tokDATABASE);
    Expect(tokIS);
    table.Database = ExpectText(tokIdent);
    if (token_ == tokFETCH) {
        Get();
        Expect(tokEQUAL);
        const int32_t fetch = ExpectNumber(0);
        table.Fetch = fetch >= 0 && fetch <= 0xFFFF ? static_cast<uint16_t>(fetch) : 0;
    }
    if (token_ == tokUSERFIELD) {
        Get();
        table.UserField = ExpectText(tokIdent);
    }
    if (token_ == tokSTATE) {
        Get();
        Expect(tokFIELD);
        // The group is named after the state field and replaced as a whole.
        table.States = std::make_unique<TPlmStateGroup>(&table, ExpectUpper(tokIdent));
        Expect(tokLBRACE);
        // The first call is unconditional, so an empty block is an error. States follow each other
        // without a comma, unlike the profiles below.
        State(*table.States);
        while (token_ == tokIdent) State(*table.States);
        Expect(tokRBRACE);
    }
    if (token_ == tokPROFILE) {
        Get();
        Expect(tokFIELD);
        table.ProfileField = ExpectUpper(tokIdent);
        Expect(tokLPAREN);
        Profile(table);
        while (token_ == tokCOMMA) {
            Get();
            Profile(table);
        }
        Expect(tokRPAREN);
    }
    Expect(tokUSERGROUP);
    Expect(tokLBRACE);
    while (token_ == tokIdent) UserEntry(table);
    Expect(tokRBRACE);
    Expect(tokREPORT);
    Expect(tokLBRACE);
    while (token_ == tokIdent) Report(table);
    Expect(tokRBRACE);
    // Reports a missing first group without consuming a present one: Group takes the GROUP keyword
    // itself, and a plain Expect would swallow it.
    if (token_ != tokGROUP) Expect(tokGROUP);
    // Group gives none only after Stop, when token_ is tokEOF, so the loop ends there too.
    while (token_ == tokGROUP)
        if (auto group = Group(&table, table)) table.Add(std::move(group));
    Expect(tokPRIMARY);
    Expect(tokKEY);
    Expect(tokLPAREN);
    // Upper case, to match the names that Field gives its nodes.
    for (auto& key : NameList(true)) table.AddPrimaryKey(key);
    while (token_ == tokQUERY) Query(table);
    if (token_ == tokANALYZEFIELD) {
        Get();
        Expect(tokLBRACE);
        AnalyzeField(table);
        while (token_ == tokCOMMA) {
            Get();
            AnalyzeField(table);
        }
        Expect(tokRBRACE);
    }
    while (token_ == tokANALYZE) Analyze(table);
    if (token_ == tokTRIGGER) Trigger(table);
    while (token_ == tokPROGRAM) Program(table);
}

void TPlmSQLParser::State(TPlmStateGroup& group) {
    auto state = std::make_unique<TPlmState>(&group, ExpectText(tokIdent));
    Expect(tokEQUAL);
    state->Value = ExpectNumber(1);
    // Here ALL is stored as the single entry "ALL", unlike in ProfileList, where it leaves the
    // list empty; an empty list means the clause was not given. Field names are raised to upper
    // case and function names kept as written.
    auto allOrNames = [&](TPlmStrings& names, bool upper, int error) {
        if (token_ == tokALL) {
            Get();
            names = {"ALL"};
        } else if (token_ == tokLPAREN) {
            Get();
            names = NameList(upper);
        } else {
            SynError(error);
        }
    };
    if (token_ == tokREADONLY || token_ == tokWRITEONLY) {
        // Decided before Get, which replaces token_ with the token after the keyword.
        state->FieldsReadOnly = token_ == tokREADONLY;
        Get();
        allOrNames(state->Fields, true, errStateFields);
    }
    if (token_ == tokDEFAULT) {
        // Read for the syntax; the model keeps no state defaults.
        Get();
        Expect(tokLPAREN);
        for (;;) {
            Expect(tokIdent);
            Expect(tokEQUAL);
            Expect(tokString);
            if (token_ != tokCOMMA) break;
            Get();
        }
        Expect(tokRPAREN);
    }
    if (token_ == tokDISABLE || token_ == tokENABLE) {
        state->FunctionsDisabled = token_ == tokDISABLE;
        Get();
        allOrNames(state->Functions, false, errStateFunctions);
    }
    Expect(tokCOLOR);
    state->Color = ExpectText(tokIdent);
    if (token_ == tokFOR) {
        Get();
        if (token_ == tokOWNER || token_ == tokSELF) {
            state->ForKind = token_ == tokOWNER ? 0 : 1;
            Get();
            Expect(tokLPAREN);
            state->ForField = ExpectText(tokIdent);
            Expect(tokRPAREN);
        } else if (token_ == tokALL) {
            Get();
            state->ForKind = 2;
        } else {
            SynError(errStateFor);
        }
    }
    if (token_ == tokORDER) {
        Get();
        Expect(tokBY);
        state->OrderField = ExpectText(tokIdent);
    }
    if (token_ == tokCLASS) {
        Get();
        Expect(tokBY);
        state->ClassText = ExpectString();
    }
    // A second state of the same name is freed here, so the first keeps its settings.
    group.Add(std::move(state));
}

// P<VALUE=3> gives the value 3; a bare P keeps the default of 1, which is also what an unreadable
// number gives.
void TPlmSQLParser::Profile(TPlmTable& table) {
    auto profile = std::make_unique<TPlmProfile>(table.Profiles.get(), ExpectText(tokIdent));
    if (token_ == tokLESS) {
        Get();
        Expect(tokVALUE);
        Expect(tokEQUAL);
        profile->Value = ExpectNumber(1);
        Expect(tokGREATER);
    }
    table.Profiles->Add(std::move(profile));
}

// Reads an entry such as G TO ALL(S1,S2),P1; up to its semicolon. The name goes into the root's
// UserGroups at once, even if the entry is then dropped as a second one for the same group in this
// table.
void TPlmSQLParser::UserEntry(TPlmTable& table) {
    Get();
    const std::string name = PreviousText();
    data_->AddUserGroup(name);
    auto user = std::make_unique<TPlmTableUser>(table.UserGroups.get(), name);
    Expect(tokTO);
    UserItem(*user);
    while (token_ == tokCOMMA) {
        Get();
        UserItem(*user);
    }
    Expect(tokSEMICOLON);
    table.UserGroups->Add(std::move(user));
}

void TPlmSQLParser::UserItem(TPlmTableUser& user) {
    std::unique_ptr<TPlmTableUserProfileState> item;
    if (token_ == tokALL || token_ == tokIdent) {
        const bool all = token_ == tokALL;
        Get();
        item = std::make_unique<TPlmTableUserProfileState>(&user, all ? std::string("ALL") : PreviousText());
    } else {
        // The item stays none, but a parenthesised list after it is still read below, so the
        // parser does not stumble over each of its names.
        SynError(errUserItem);
    }
    if (token_ == tokLPAREN) {
        Get();
        for (const auto& state : NameList(false))
            if (item) item->AddState(state);
    }
    if (item) user.Add(std::move(item));
}

void TPlmSQLParser::Report(TPlmTable& table) {
    Get();
    // Made with its owner before the profiles are read: AddProfile finds the table through the
    // owner's owner, so it works although the report is added to the group at the end.
    auto report = std::make_unique<TPlmReport>(table.Reports.get(), PreviousText());
    if (token_ == tokTO) {
        Get();
        ProfileList(report.get(), errReportItem);
    }
    table.Reports->Add(std::move(report));
}

// ---- groups and fields

std::unique_ptr<TPlmFieldGroup> TPlmSQLParser::Group(TPlmCollect* container, TPlmTable& table) {
    // Reads the members in braces, then an optional DETAIL and an optional LOOKUP, in that order.
    // The caller adds the finished group to its container; until then the unique_ptr owns it. It
    // lives on the heap, so tables that took it as owner keep a valid pointer through the move.
    if (!Enter()) return nullptr;
    Get();
    auto group = std::make_unique<TPlmFieldGroup>(container, ExpectText(tokIdent));
    group->SourceLine = static_cast<int32_t>(Previous().Line);
    Expect(tokLBRACE);
    Member(*group, table, errFirstMember);
    while (token_ == tokCOMMA) {
        Get();
        Member(*group, table, errNextMember);
    }
    Expect(tokRBRACE);
    if (token_ == tokDETAIL) Detail(*group, table);
    if (token_ == tokLOOKUP) GroupLookup(*group);
    --depth_;
    return group;
}

// A field or a nested group. Add drops a member whose name the group already has, and the first
// one stays.
void TPlmSQLParser::Member(TPlmFieldGroup& group, TPlmTable& table, int error) {
    if (token_ == tokIdent) {
        group.Add(Field(&group));
    } else if (token_ == tokGROUP) {
        if (auto sub = Group(&group, table)) group.Add(std::move(sub));
    } else {
        SynError(error);
    }
}

void TPlmSQLParser::Detail(TPlmFieldGroup& group, TPlmTable& table) {
    // The clause is read to its closing bracket before any table is touched, so the early returns
    // below leave the parser behind it and the group an ordinary one. Without a READONLY AFTER
    // part the limit stays 999.
    Get();
    Expect(tokLESS);
    const TPlmTokenPlace namePlace = Current();
    const std::string name = ExpectText(tokIdent);
    Expect(tokLPAREN);
    const std::string fileName = ExpectText(tokIdent);
    Expect(tokRPAREN);
    TPlmStrings profiles;
    if (token_ == tokTO) {
        Get();
        if (token_ == tokALL) {
            Get();
        } else if (token_ == tokLPAREN) {
            Get();
            profiles = NameList(false);
        } else {
            SynError(errDetailProfiles);
        }
    }
    Expect(tokKEY);
    Expect(tokIS);
    Expect(tokLPAREN);
    const TPlmStrings keys = NameList(true);
    int32_t readOnlyAfter = 999;
    if (token_ == tokREADONLY) {
        Get();
        Expect(tokAFTER);
        readOnlyAfter = ExpectNumber(0);
    }
    Expect(tokGREATER);

    TPlmTable* detail = data_->Tables->FindTable(name);
    if (detail && IsAncestor(detail)) {
        // Clearing it would free the groups being read.
        SynErrorAt(errSelfReference, namePlace);
        return;
    }
    if (detail) {
        // The detail table may have been declared before; its old contents go, the node and the
        // links to it stay, and it now belongs to this group.
        detail->Clear();
        detail->Owner = &group;
    } else {
        detail = data_->Tables->Add(std::make_unique<TPlmTable>(&group, name));
        if (!detail) return;
    }
    detail->SourceLine = group.SourceLine;
    detail->Kind = 1;
    // A DETAIL clause has no words for these settings, so they are taken over from the enclosing
    // table, whose own clauses have been read by now. The row limit is not: it is fixed at 300.
    detail->Database = table.Database;
    detail->Plugin = table.Plugin;
    detail->AutoCreate = table.AutoCreate;
    detail->GroupName = table.GroupName;
    detail->Fetch = 300;
    detail->FileName = fileName;
    for (const auto& key : keys) detail->AddPrimaryKey(key);
    detail->ReadOnlyAfter = readOnlyAfter;
    group.IsDetail = true;
    group.DetailName = name;
    group.LinkedTable = detail;
    // Add gives none when this table already has a relation to a detail of that name. The link is
    // then none and the first relation stays.
    TPlmDetailTable* relation = table.DetailRelations->Add(std::make_unique<TPlmDetailTable>(detail, name));
    group.DetailRelation = relation;
    if (relation)
        for (const auto& profile : profiles) relation->AddProfile(profile);
}

// LOOKUP A=B,C=D OF T gives LookupField "A=B,C=D" and LookupTable "T". A plain name is stored
// without checking that such a table exists, so it may be declared later; LinkedTable is set for
// an inline table only.
void TPlmSQLParser::GroupLookup(TPlmFieldGroup& group) {
    Get();
    TPlmStrings pairs;
    for (;;) {
        std::string pair = ExpectUpper(tokIdent);
        Expect(tokEQUAL);
        pair += "=" + ExpectUpper(tokIdent);
        pairs.push_back(std::move(pair));
        if (token_ != tokCOMMA) break;
        Get();
    }
    group.LookupField = Joined(pairs, ",");
    Expect(tokOF);
    if (token_ == tokIdent) {
        Get();
        group.LookupTable = PreviousText();
    } else if (token_ == tokTABLE) {
        // Table gives none for a table that encloses this group or for too deep nesting; the
        // lookup then has neither name nor link.
        if (TPlmTable* table = Table(&group, 0)) {
            group.LookupTable = table->Name;
            group.LinkedTable = table;
        }
    } else {
        SynError(errGroupLookupOf);
    }
    if (token_ == tokWHERE) {
        Get();
        if (token_ == tokSAME_PROFILE) {
            Get();
            group.LookupWhere = "PROFILE";
        } else if (token_ == tokString) {
            group.LookupWhere = ExpectSqlString();
        } else {
            SynError(errGroupLookupWhere);
        }
    }
}

// The name is stored in upper case, then come the type and any number of items. The loop stops at
// the first token that starts no item, normally the comma or brace that Group looks for.
std::unique_ptr<TPlmFieldGroup> TPlmSQLParser::Field(TPlmCollect* container) {
    Get();
    auto field = std::make_unique<TPlmFieldGroup>(container, Upper(PreviousText()));
    field->IsField = true;
    field->SourceLine = static_cast<int32_t>(Previous().Line);
    FieldType(*field);
    while (FieldItem(*field)) {
    }
    return field;
}

void TPlmSQLParser::FieldType(TPlmFieldGroup& field) {
    // None takes no size, Optional1 may have (n), Optional2 may have (n) or (n,m), and Required1
    // must have (n).
    enum TSize { None, Optional1, Optional2, Required1 };
    TFieldType type;
    TSize size = None;
    switch (token_) {
    case tokSMALLINT: type = ftSmallint; break;
    case tokINTEGER:
    case tokINT:
    case tokLARGEINT: type = ftInteger; break;
    case tokDATE: type = ftDate; break;
    case tokBOOLEAN: type = ftBoolean; break;
    case tokTIME: type = ftTime; break;
    case tokTIMESTAMP: type = ftDateTime; break;
    case tokMONEY: type = ftCurrency; break;
    case tokAUTOINC: type = ftAutoInc; break;
    case tokBLOB: type = ftBlob, size = Optional2; break;
    case tokMEMO: type = ftMemo, size = Optional2; break;
    case tokCHAR:
    case tokCHARACTER:
    case tokVARCHAR: type = ftString, size = Required1; break;
    case tokDECIMAL:
    case tokNUMERIC:
    case tokFLOAT: type = ftFloat, size = Optional2; break;
    case tokBYTES: type = ftBytes, size = Optional1; break;
    // The token is left unread and DataType stays at its initial -1.
    default: SynError(errFieldType); return;
    }
    Get();
    field.DataType = type;
    // DECIMAL(15,2) leaves SizeText "15,2" and a bare DECIMAL leaves it empty. A bare VARCHAR goes
    // on to Expect; the missing parenthesis, number and closing parenthesis then make one reported
    // error at most, as no token is read between them.
    if (size == None || (size != Required1 && token_ != tokLPAREN)) return;
    Expect(tokLPAREN);
    field.SizeText = ExpectText(tokNumber);
    if (size == Optional2 && token_ == tokCOMMA) {
        Get();
        field.SizeText += "," + ExpectText(tokNumber);
    }
    Expect(tokRPAREN);
}

// Handles one item and tells whether there was one. Items may come in any order; a repeated one
// overwrites the earlier value, except that COLOR TABLE and VALUES append to their lists.
bool TPlmSQLParser::FieldItem(TPlmFieldGroup& field) {
    // HINT, DEFAULT and PROMPT: the text, and with ON PROFILE the profile's text as well.
    auto profileText = [&](const char* kind, std::string& text) {
        Get();
        text = ExpectString();
        if (token_ == tokON) {
            Get();
            Expect(tokPROFILE);
            const std::string profile = ExpectText(tokIdent);
            field.AddProfileText(kind, profile, text);
        }
    };
    auto width = [&](int32_t& value, bool onText) {
        Get();
        value = ExpectNumber(0);
        if (onText && token_ == tokON) {
            // Accepted and ignored: the model has no width per profile.
            Get();
            Expect(tokString);
        }
    };
    std::string* prompts[] = {&field.Prompt1, &field.Prompt2, &field.Prompt3, &field.Prompt4, &field.Prompt5};
    switch (token_) {
    case tokHINT: profileText("HINT", field.Hint); break;
    case tokREADONLY:
        Get();
        field.ReadOnly = true;
        break;
    case tokDEFAULT: profileText("DEFAULT", field.DefaultText); break;
    case tokCOLOR:
        Get();
        Expect(tokTABLE);
        Expect(tokLPAREN);
        for (;;) {
            // For ("1"=RED) the value "1" goes into ColorValues and RED into ColorNames. Both
            // lists grow in each round, so equal indexes belong together.
            field.ColorValues.push_back(ExpectString());
            Expect(tokEQUAL);
            field.ColorNames.push_back(ExpectText(tokIdent));
            if (token_ != tokCOMMA) break;
            Get();
        }
        Expect(tokRPAREN);
        break;
    case tokLOOKUP: FieldLookup(field); break;
    case tokPROMPT1:
    case tokPROMPT2:
    case tokPROMPT3:
    case tokPROMPT4:
    case tokPROMPT5: {
        // Relies on tokPROMPT1 to tokPROMPT5 being consecutive and on prompts being in the same
        // order: tokPROMPT3 gives index 2. The reference is taken before Get changes token_.
        std::string& prompt = *prompts[token_ - tokPROMPT1];
        Get();
        prompt = ExpectString();
        break;
    }
    case tokPROMPT: profileText("PROMPT", field.Prompt); break;
    case tokVALUES:
        Get();
        Expect(tokLPAREN);
        for (;;) {
            field.Values.push_back(ExpectString());
            if (token_ != tokCOMMA) break;
            Get();
        }
        Expect(tokRPAREN);
        break;
    case tokNOT:
        Get();
        Expect(tokNULL);
        field.Nullable = false;
        break;
    case tokBYNAME:
        Get();
        field.ByName = ExpectString();
        break;
    case tokMIN:
    case tokMINIMUM:
        Get();
        // Kept as text, so a bound is not limited to what int32_t holds, unlike the numbers read
        // by ExpectNumber.
        field.MinText = ExpectText(tokNumber);
        break;
    case tokMAX:
    case tokMAXIMUM:
        Get();
        field.MaxText = ExpectText(tokNumber);
        break;
    case tokASC:
    case tokASCENDING:
    case tokDESC:
    case tokDESCENDING:
        Get();
        field.SortOrder = PreviousText();
        break;
    case tokCONTROL:
        Get();
        field.ControlName = ExpectText(tokIdent);
        break;
    case tokPICTUREMASK:
        Get();
        field.PictureMask = ExpectString();
        break;
    case tokCAN:
        Get();
        Expect(tokQUERY);
        field.CanQuery = true;
        break;
    case tokAUTO:
        Get();
        Expect(tokREMMBER);
        field.AutoRemember = true;
        break;
    case tokTREEFIELD:
        Get();
        field.TreeField = true;
        break;
    case tokWIDTHINGRID: width(field.WidthInGrid, true); break;
    case tokWIDTHINDIALOG: width(field.WidthInDialog, true); break;
    case tokWIDTHINMASTER: width(field.WidthInMaster, false); break;
    default: return false;
    }
    return true;
}

// Unlike a group's lookup it names one field instead of pairs and needs a BY text. An inline table
// calls back into Table, which reads a whole body with fields of its own before returning here.
void TPlmSQLParser::FieldLookup(TPlmFieldGroup& field) {
    Get();
    field.LookupField = ExpectUpper(tokIdent);
    Expect(tokOF);
    if (token_ == tokIdent) {
        Get();
        field.LookupTable = PreviousText();
    } else if (token_ == tokTABLE) {
        if (TPlmTable* table = Table(&field, 0)) {
            field.LookupTable = table->Name;
            field.LinkedTable = table;
        }
    } else {
        SynError(errFieldItemOf);
    }
    if (token_ == tokWHERE) {
        Get();
        if (token_ == tokSAME_PROFILE) {
            Get();
            field.LookupWhere = "PROFILE";
        } else if (token_ == tokString) {
            field.LookupWhere = ExpectSqlString();
        } else {
            SynError(errFieldItemWhere);
        }
    }
    Expect(tokBY);
    field.LookupKey = ExpectString();
    if (token_ == tokDISPLAY) {
        Get();
        field.LookupDisplay = ExpectString();
    }
}

// ---- queries, analyses, programs, trigger

void TPlmSQLParser::Query(TPlmTable& table) {
    Get();
    Expect(tokCOMBIN);
    // The parenthesised field list is required, while the TO part may be missing, which leaves the
    // query open to all profiles.
    auto query = std::make_unique<TPlmQuery>(table.Queries.get(), ExpectText(tokIdent));
    if (token_ == tokTO) {
        Get();
        ProfileList(query.get(), errQueryItem);
    }
    Expect(tokLPAREN);
    query->Fields = NameList(false);
    table.Queries->Add(std::move(query));
}

// QTY(F) becomes "QTY=F" and QTY() becomes "QTY=NONE".
void TPlmSQLParser::AnalyzeField(TPlmTable& table) {
    std::string entry = ExpectText(tokIdent);
    Expect(tokLPAREN);
    if (token_ == tokIdent) {
        Get();
        entry += "=" + PreviousText();
    } else {
        entry += "=NONE";
    }
    Expect(tokRPAREN);
    table.AnalyzeFields.push_back(std::move(entry));
}

// GROUP BY X sets kind 0 and SPERATE ON X sets kind 1. The kind is stored before Get because the
// word to expect next depends on it. On any other token both values keep their defaults.
void TPlmSQLParser::ColumnDefine(int32_t& kind, std::string& field) {
    if (token_ == tokGROUP || token_ == tokSPERATE) {
        kind = token_ == tokGROUP ? 0 : 1;
        Get();
        Expect(kind == 0 ? tokBY : tokON);
        field = ExpectText(tokIdent);
    } else {
        SynError(errColumnDefine);
    }
}

// The parts after the name are all optional but must keep this order. Without an aggregate
// AggregateKind stays 0, the same as SUM, so an empty AggregateField is what tells the two apart.
void TPlmSQLParser::Analyze(TPlmTable& table) {
    Get();
    auto analyze = std::make_unique<TPlmAnalyze>(table.Analyzes.get(), ExpectText(tokIdent));
    if (token_ == tokTO) {
        Get();
        ProfileList(analyze.get(), errAnalyzeItem);
    }
    if (token_ == tokROW) {
        Get();
        ColumnDefine(analyze->RowKind, analyze->RowField);
    }
    if (token_ == tokCOL) {
        Get();
        ColumnDefine(analyze->ColKind, analyze->ColField);
    }
    if (token_ == tokSUM || token_ == tokCOUNT || token_ == tokCAL) {
        analyze->AggregateKind = token_ == tokSUM ? 0 : token_ == tokCOUNT ? 1 : 2;
        Get();
        Expect(tokLPAREN);
        analyze->AggregateField = ExpectText(tokIdent);
        Expect(tokRPAREN);
    }
    if (token_ == tokRANGE) {
        Get();
        Expect(tokBY);
        Expect(tokLPAREN);
        analyze->RangeFields = NameList(false);
    }
    table.Analyzes->Add(std::move(analyze));
}

void TPlmSQLParser::Program(TPlmTable& table) {
    Get();
    auto program = std::make_unique<TPlmProgram>(table.Programs.get(), ExpectText(tokIdent));
    if (token_ == tokTO) {
        Get();
        ProfileList(program.get(), errProgramItem);
    }
    // KEY and HINT are required and come in this order; IMAGEINDEX may be left out and is then 0.
    Expect(tokLBRACE);
    Expect(tokKEY);
    Expect(tokIS);
    program->KeyText = ExpectString();
    Expect(tokHINT);
    Expect(tokIS);
    program->HintText = ExpectString();
    if (token_ == tokIMAGEINDEX) {
        Get();
        Expect(tokEQUAL);
        program->ImageIndex = ExpectNumber(0);
    }
    Expect(tokRBRACE);
    table.Programs->Add(std::move(program));
}

void TPlmSQLParser::Trigger(TPlmTable& table) {
    Get();
    Expect(tokLBRACE);
    // The body as written, from its first token to the closing brace.
    const int64_t start = Current().Start;
    while (token_ != tokRBRACE && token_ != tokEOF) Get();
    // The first closing brace token ends the body, so braces do not nest. Max keeps the length
    // from going negative, which the cast to size_t would turn into a huge count.
    const int64_t end = std::max(start, Current().Start);
    // Cut from the source, not joined from tokens, so blanks and line breaks survive: { a; b }
    // gives "a; b " with the blank before the brace. If the brace is missing, the text runs to the
    // end-of-file token and Expect reports the error.
    table.TriggerText = std::string(Source().substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    Expect(tokRBRACE);
}

} // namespace vistrel

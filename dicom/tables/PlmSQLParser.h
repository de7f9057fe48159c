#pragma once
// TPlmSQLParser: reads a table-definition script into a TPlmSQLData model by recursive
// descent with one token of lookahead. Syntax errors are collected as text blocks (message,
// line, column, the source line marked " ERROR->") and do not stop the parse; a nesting
// deeper than MaxNesting and a source longer than the scanner holds do.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dicom/tables/PlmSQLData.h"
#include "dicom/tables/PlmSQLScanner.h"

namespace vistrel {

// The numbers of the errors that are not "... expected" messages of a token.
enum TPlmSQLError : int {
    errNotExpected = 123,
    errFieldType = 124,
    errFieldItemOf = 128,
    errFieldItemWhere = 129,
    errUserItem = 130,
    errColumnDefine = 131,
    errAnalyzeItem = 132,
    errQueryItem = 133,
    errFirstMember = 134,
    errNextMember = 135,
    errDetailProfiles = 136,
    errGroupLookupOf = 137,
    errGroupLookupWhere = 138,
    errReportItem = 139,
    errStateFields = 140,
    errStateFunctions = 141,
    errStateFor = 142,
    errProgramItem = 143,
    errSelfReference = 144,
    errNestingTooDeep = 145,
    errStringTooLong = 146,
    errSourceTooLong = 147,
};

// The message of an error number: "... expected" for the tokens 0 to 122.
std::string PlmSQLErrorMessage(int error);

class TPlmSQLParser : public TPlmSQLScanner {
public:
    // GROUPs and inline TABLEs nested deeper than this end the parse (error 145).
    static constexpr int MaxNesting = 64;
    // Error blocks after this many are counted but not written out.
    static constexpr int MaxWrittenErrors = 1000;

    TPlmSQLParser() = default;

    // The model the next parse fills; not owned.
    void SetSQLData(TPlmSQLData* data) { data_ = data; }
    void SetSource(std::string_view source) { sourceText_.assign(source); }

    // Parses the whole source into the model. ErrorCount and ErrorOutput tell the result;
    // "Empty Source" without a source. Throws Exception without a model.
    void Parse();

    // One error block: CR LF, message, "Line n", "Column n", 32 dots, the source line
    // with " ERROR->" before the column's character (or "[End Of Source File]"), CR LF.
    std::string ErrorText(int error, int64_t line, int64_t column);

private:
    void Get();
    void Expect(int token);
    void SynError(int error);
    void SynErrorAt(int error, const TPlmTokenPlace& place, bool always = false);

    // The token's text when it is the current one (then taken), else empty after the error.
    std::string ExpectText(int token);
    std::string ExpectUpper(int token);
    // A string token without its quotes (display texts: cut to the scanner's length).
    std::string ExpectString();
    // A string that goes into SQL: a longer one than the scanner holds is error 146, no text.
    std::string ExpectSqlString();
    int32_t ExpectNumber(int32_t fallback);
    // ident { "," ident } ")" after the "(".
    TPlmStrings NameList(bool upper);
    // ALL or "(" names ")"; other tokens are error.
    void ProfileList(TPlmProfileListRelate* relate, int error);

    // One level deeper; false (and the parse ends) past MaxNesting.
    bool Enter();
    void Stop();

    void Script();
    void TableGroup();
    void TaskGroup();
    void ViewGroup();
    void View();
    void Task();
    // Rule 7; kind 2 in a TABLEGROUP, 0 after LOOKUP ... OF. None when nothing was built.
    TPlmTable* Table(TPlmCollect* owner, int kind);
    void TableBody(TPlmTable& table);
    void State(TPlmStateGroup& group);
    void Profile(TPlmTable& table);
    void UserEntry(TPlmTable& table);
    void UserItem(TPlmTableUser& user);
    void Report(TPlmTable& table);
    std::unique_ptr<TPlmFieldGroup> Group(TPlmCollect* container, TPlmTable& table);
    void Member(TPlmFieldGroup& group, TPlmTable& table, int error);
    void Detail(TPlmFieldGroup& group, TPlmTable& table);
    void GroupLookup(TPlmFieldGroup& group);
    std::unique_ptr<TPlmFieldGroup> Field(TPlmCollect* container);
    void FieldType(TPlmFieldGroup& field);
    bool FieldItem(TPlmFieldGroup& field);
    void FieldLookup(TPlmFieldGroup& field);
    void Query(TPlmTable& table);
    void AnalyzeField(TPlmTable& table);
    void Analyze(TPlmTable& table);
    void ColumnDefine(int32_t& kind, std::string& field);
    void Program(TPlmTable& table);
    void Trigger(TPlmTable& table);

    bool IsAncestor(const TPlmTable* table) const;
    // The source line (1-based) as the error block shows it; none from the last line on.
    bool SourceLine(int64_t line, std::string_view& text);

    TPlmSQLData* data_ = nullptr;
    std::string sourceText_;
    std::string groupName_;
    std::string errorBuffer_;
    int token_ = tokEOF;
    int errorDistance_ = 2;
    int depth_ = 0;
    bool stopped_ = false;
    std::vector<TPlmTable*> ancestors_;
    // Where the last looked-up source line starts, so that errors in order cost one pass.
    int64_t cachedLine_ = 1;
    size_t cachedStart_ = 0;
};

} // namespace vistrel

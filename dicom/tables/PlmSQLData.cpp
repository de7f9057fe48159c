/*
 * Keeps a tree of named definition nodes and writes it back as the text of a definition language.
 * A parent owns the children given to AddNode and refuses duplicate names; Find sorts them in
 * place when a lookup follows an addition. Output runs top down, each WriteDefinition appending
 * whole lines to one shared string and passing an indent to its children. Owner links cross the
 * tree, and a dying node sets the links to it to none. Profile and state names are checked through
 * the Owner chain, so a table needs its profiles and states before other nodes name them.
 */
#include "dicom/tables/PlmSQLData.h"

#include <algorithm>

#include "dicom/tables/GbkTexts.h"
#include "platform/runtime/Exceptions.h"

namespace vistrel {

namespace {

constexpr std::string_view CRLF = "\r\n";

// Appends to output and never clears it, so the order of calls is the order of the text. The
// indent goes before the first line only; line breaks inside text are copied as they are.
void Line(std::string& output, const std::string& indent, std::string_view text) {
    output += indent;
    output += text;
    output += CRLF;
}

// The separator goes between items, never after the last: no items give an empty text and one item
// gives just itself.
std::string Join(const TPlmStrings& items, std::string_view separator) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) text += separator;
        text += items[i];
    }
    return text;
}

// "( a,b )", the language's form of a name list.
std::string ListText(const TPlmStrings& names) { return "( " + Join(names, ",") + " )"; }

// Ignores case for ASCII letters alone and does not depend on the locale: "all" and "All" match,
// while a longer text such as "ALL " fails on its length.
bool IsAll(std::string_view text) {
    if (text.size() != 3) return false;
    for (size_t i = 0; i < 3; ++i) {
        const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - ('a' - 'A')) : text[i];
        if (c != "ALL"[i]) return false;
    }
    return true;
}

// Only a lone ALL is written bare. ALL next to another name stays in the list, so {"ALL","X"}
// gives "( ALL,X )".
std::string AllOrList(const TPlmStrings& names) {
    return names.size() == 1 && IsAll(names[0]) ? std::string("ALL") : ListText(names);
}

// The language has no escape: a text with a double quote and no apostrophe goes in apostrophes.
std::string Quoted(std::string_view text) {
    // For example, a"b is written as 'a"b', while it's is written as "it's" and plain text also
    // gets double quotes.
    const char quote = text.find('"') != std::string_view::npos && text.find('\'') == std::string_view::npos ? '\'' : '"';
    std::string quoted(1, quote);
    quoted += text;
    quoted += quote;
    return quoted;
}

// Accepts null so that calls can be nested to climb several owners; a gap anywhere in the chain
// ends in null.
TPlmCollect* OwnerOf(TPlmCollect* node) { return node ? node->Owner.get() : nullptr; }

} // namespace

// ---- links

void TPlmLinkBase::Point(TPlmCollect* target) {
    // Keeps one invariant: a link stands in the referrers_ of the node it points to and in no
    // other. It therefore leaves the old target's set before target_ changes, and the node's
    // destructor relies on that set to find the links it must reset.
    if (target_ == target) return;
    if (target_) target_->referrers_.erase(this);
    target_ = target;
    if (target_) target_->referrers_.insert(this);
}

// ---- TPlmCollect

TPlmCollect::TPlmCollect(TPlmCollect* owner, std::string name) : Name(std::move(name)) { Owner = owner; }

// Children go first, while this node's own members still exist. The derived part is already
// destroyed here, so this runs TPlmCollect::Clear and not a derived class's version.
TPlmCollect::~TPlmCollect() {
    Clear();
    // Every link to this node becomes none before any of them reacts.
    const auto referrers = std::move(referrers_);
    // A moved-from container has no guaranteed content, so it is emptied explicitly before the
    // reactions below run.
    referrers_.clear();
    // Two passes are needed: a Freed reaction may look at other links, and none of them may still
    // show this dying node.
    for (TPlmLinkBase* link : referrers) link->target_ = nullptr;
    for (TPlmLinkBase* link : referrers) link->Freed();
}

// The mode is ignored here; the table group's version uses it. Names come in the current child
// order, which is the order of adding until Find sorts the list.
std::string TPlmCollect::NamesText(int) {
    TPlmStrings names;
    for (TPlmCollect* child : ChildList()) names.push_back(child->Name);
    return Join(names, CRLF);
}

// A node type without its own text writes nothing, so parents can call this on any child without
// testing its type.
void TPlmCollect::WriteDefinition(const std::string&, std::string&) {}

// Takes ownership whatever the result. On false, for a null child or a name already present, the
// child is gone when the call ends, so a raw pointer kept by the caller must not be used. The name
// is recorded at this moment; changing Name afterwards would leave childNames_ and the sorted
// order out of step.
bool TPlmCollect::AddNode(std::unique_ptr<TPlmCollect> child) {
    if (!child) return false;
    {
        std::lock_guard guard(lock_);
        // The insertion tests for a duplicate and reserves the name in one step. Comparison is
        // exact, so "A" and "a" can both be added.
        if (childNames_.insert(child->Name).second) {
            // The tree parent is set here, apart from Owner, which the constructor sets and which
            // may be a different node.
            child->parent_ = this;
            children_.push_back(std::move(child));
            unsorted_ = true;
            return true;
        }
    }
    return false;  // child is freed here, outside the lock
}

// Sorting is put off until a lookup needs it, which keeps a run of additions cheap. The sort
// reorders children_ itself, so Items, ChildList and the written definition follow name order from
// then on. The node keeps ownership of the result, which is valid until the child is freed.
TPlmCollect* TPlmCollect::Find(std::string_view name) {
    std::lock_guard guard(lock_);
    auto byName = [](const std::unique_ptr<TPlmCollect>& a, const std::unique_ptr<TPlmCollect>& b) {
        return a->Name < b->Name;
    };
    if (unsorted_) {
        std::stable_sort(children_.begin(), children_.end(), byName);
        unsorted_ = false;
    }
    // std::string orders by unsigned byte, the same order the sort used.
    const auto it = std::lower_bound(children_.begin(), children_.end(), name,
                                     [](const std::unique_ptr<TPlmCollect>& c, std::string_view key) {
                                         return std::string_view(c->Name) < key;
                                     });
    // lower_bound gives the first name not less than the key, so equality must still be tested:
    // with "A" and "C" present, looking for "B" lands on "C" and must give null.
    return it != children_.end() && (*it)->Name == name ? it->get() : nullptr;
}

int TPlmCollect::Count() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(children_.size());
}

// Valid indexes run from 0 to Count() - 1; anything else raises EListError. An index is a position
// in the current order, so a Find between two calls can make it mean another child.
TPlmCollect* TPlmCollect::Items(int index) const {
    std::lock_guard guard(lock_);
    if (index < 0 || static_cast<size_t>(index) >= children_.size())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return children_[static_cast<size_t>(index)].get();
}

// The children are moved out under the lock and destroyed after it is released. Their destructors
// run link reactions, which may call this node again and would otherwise meet a lock already held.
void TPlmCollect::Clear() {
    std::vector<std::unique_ptr<TPlmCollect>> freed;
    {
        std::lock_guard guard(lock_);
        freed.swap(children_);
        // The name set must be emptied together with the list, or AddNode would refuse a name
        // whose node no longer exists.
        childNames_.clear();
        unsorted_ = false;
    }
    // In order, each child's own children first (their destructors).
    for (auto& child : freed) child.reset();
}

bool TPlmCollect::Unsorted() const {
    std::lock_guard guard(lock_);
    return unsorted_;
}

// Returns a snapshot, so callers can walk it and call methods that take lock_ without holding the
// lock themselves. The pointers do not keep the children alive: a walk must not overlap with
// Clear.
std::vector<TPlmCollect*> TPlmCollect::ChildList() const {
    std::lock_guard guard(lock_);
    std::vector<TPlmCollect*> list;
    list.reserve(children_.size());
    for (const auto& child : children_) list.push_back(child.get());
    return list;
}

// ---- profile lists

void TPlmProfileListRelate::AddProfile(const std::string& name) {
    // The table is two owners up: this node, its group, the table. A name is dropped without an
    // error when there is no table there or the table does not have the profile yet, so profiles
    // must be added first.
    auto* table = dynamic_cast<TPlmTable*>(OwnerOf(Owner.get()));
    if (table && table->HasProfile(name)) Profiles.push_back(name);
}

std::string TPlmProfileListRelate::ProfileListText() const {
    // An empty list means no restriction and is written as ALL. Only the first entry is tested, so
    // an ALL in front hides the names after it.
    if (Profiles.empty() || IsAll(Profiles.front())) return "ALL";
    return ListText(Profiles);
}

void TPlmReport::WriteDefinition(const std::string& indent, std::string& output) {
    Line(output, indent, Name + " TO " + ProfileListText());
}

// A query Q1 over fields A and B without profiles gives "QUERY COMBIN Q1 TO ALL ( A,B )". The
// keyword spellings are part of the written language, so changing one changes the definitions.
void TPlmQuery::WriteDefinition(const std::string& indent, std::string& output) {
    Line(output, indent, "QUERY COMBIN " + Name + " TO " + ProfileListText() + " " + ListText(Fields));
}

void TPlmAnalyze::WriteDefinition(const std::string& indent, std::string& output) {
    Line(output, indent, "ANALYZE " + Name + " TO " + ProfileListText());
    const std::string inner = indent + "  ";
    auto column = [](int32_t kind, const std::string& field) {
        // Kind 1 selects SPERATE ON; any other value falls to GROUP BY, for rows and columns
        // alike.
        return (kind == 1 ? "SPERATE ON " : "GROUP BY ") + field;
    };
    if (!RowField.empty()) Line(output, inner, "ROW " + column(RowKind, RowField));
    if (!ColField.empty()) Line(output, inner, "COL " + column(ColKind, ColField));
    if (!AggregateField.empty()) {
        // 1 gives COUNT and 2 gives CAL; every other value, 0 included, gives SUM.
        const char* aggregate = AggregateKind == 1 ? "COUNT" : AggregateKind == 2 ? "CAL" : "SUM";
        Line(output, inner, std::string(aggregate) + " ( " + AggregateField + " )");
    }
    if (!RangeFields.empty()) Line(output, inner, "RANGE BY " + ListText(RangeFields));
}

// The name shares its line with the opening brace, and the three settings are written even when
// they are empty or zero.
void TPlmProgram::WriteDefinition(const std::string& indent, std::string& output) {
    Line(output, indent, "PROGRAM " + Name + " TO " + ProfileListText() + "{");
    const std::string inner = indent + "  ";
    Line(output, inner, "KEY IS " + Quoted(KeyText));
    Line(output, inner, "HINT IS " + Quoted(HintText));
    Line(output, inner, "IMAGEINDEX = " + std::to_string(ImageIndex));
    Line(output, indent, "}");
}

// ---- states, profiles, user groups

void TPlmState::WriteDefinition(const std::string& indent, std::string& output) {
    Line(output, indent, Name + " = " + std::to_string(Value));
    const std::string inner = indent + "  ";
    // The flag picks one keyword for the whole list, so a state is either READONLY or WRITEONLY on
    // its fields, never both. An empty list writes no line at all.
    if (!Fields.empty()) Line(output, inner, (FieldsReadOnly ? "READONLY " : "WRITEONLY ") + AllOrList(Fields));
    if (!Functions.empty())
        Line(output, inner, (FunctionsDisabled ? "DISABLE " : "ENABLE ") + AllOrList(Functions));
    Line(output, inner, "COLOR " + Color);
    // 0 and 1 name a field; any other kind needs none, and ForField is then ignored.
    if (ForKind == 0)
        Line(output, inner, "FOR OWNER ( " + ForField + " )");
    else if (ForKind == 1)
        Line(output, inner, "FOR SELF ( " + ForField + " )");
    else
        Line(output, inner, "FOR ALL");
    if (!OrderField.empty()) Line(output, inner, "ORDER BY " + OrderField);
    if (!ClassText.empty()) Line(output, inner, "CLASS BY " + Quoted(ClassText));
}

// States follow the current child order. FindState sorts them by name, so after a lookup their
// values need not rise from line to line.
void TPlmStateGroup::WriteDefinition(const std::string& indent, std::string& output) {
    Line(output, indent, "STATE FIELD " + Name + "{");
    for (TPlmCollect* state : ChildList()) state->WriteDefinition(indent + "  ", output);
    Line(output, indent, "}");
}

// The cast gives null both for an unknown name and for a child of another type, so callers have
// one case to test. The other typed finders work the same way.
TPlmState* TPlmStateGroup::FindState(std::string_view name) { return dynamic_cast<TPlmState*>(Find(name)); }

// A profile P1 with value 3 gives "P1 < VALUE = 3 >".
std::string TPlmProfile::ItemText() const { return Name + " < VALUE = " + std::to_string(Value) + " >"; }

void TPlmProfile::WriteDefinition(const std::string& indent, std::string& output) { Line(output, indent, ItemText()); }

void TPlmProfileGroup::WriteDefinition(const std::string& indent, std::string& output) {
    const auto profiles = ChildList();
    // The comma stands on a line of its own before each profile but the first: two profiles make
    // three lines.
    for (size_t i = 0; i < profiles.size(); ++i) {
        if (i) Line(output, indent, ",");
        profiles[i]->WriteDefinition(indent, output);
    }
}

TPlmProfile* TPlmProfileGroup::FindProfile(std::string_view name) { return dynamic_cast<TPlmProfile*>(Find(name)); }

std::string TPlmTableUserProfileState::ItemText() const {
    // Without states the profile name stands alone; with S1 and S2 it reads "P1 ( S1,S2 )".
    return States.empty() ? Name : Name + " " + ListText(States);
}

void TPlmTableUserProfileState::WriteDefinition(const std::string& indent, std::string& output) {
    Line(output, indent, ItemText());
}

void TPlmTableUserProfileState::AddState(const std::string& name) {
    // The table is three owners up: this node, the user, the user group, the table.
    auto* table = dynamic_cast<TPlmTable*>(OwnerOf(OwnerOf(Owner.get())));
    // ALL is accepted without a lookup. Any other name must already be among the table's states
    // and is dropped silently if not; States is null until a state field is set, so both tests are
    // needed.
    if (IsAll(name) || (table && table->States && table->States->FindState(name))) States.push_back(name);
}

void TPlmTableUser::WriteDefinition(const std::string& indent, std::string& output) {
    TPlmStrings items;
    for (TPlmCollect* child : ChildList())
        if (auto* item = dynamic_cast<TPlmTableUserProfileState*>(child)) items.push_back(item->ItemText());
    // A user without profile entries is written as "NAME TO ALL;", since the text after TO must
    // not be empty.
    if (items.empty()) items.push_back("ALL");
    Line(output, indent, Name + " TO " + Join(items, ",") + ";");
}

// The frame is written even without users, as with REPORT below, so these two blocks appear in
// each table's text.
void TPlmTableUserGroup::WriteDefinition(const std::string& indent, std::string& output) {
    Line(output, indent, "USERGROUP {");
    for (TPlmCollect* user : ChildList()) user->WriteDefinition(indent + "  ", output);
    Line(output, indent, "}");
}

void TPlmReportGroup::WriteDefinition(const std::string& indent, std::string& output) {
    Line(output, indent, "REPORT {");
    for (TPlmCollect* report : ChildList()) report->WriteDefinition(indent + "  ", output);
    Line(output, indent, "}");
}

// No frame and no deeper indent: the queries stand directly in the table's body, and an empty
// group adds nothing. The analyses and programs below do the same.
void TPlmQueryGroup::WriteDefinition(const std::string& indent, std::string& output) {
    for (TPlmCollect* query : ChildList()) query->WriteDefinition(indent, output);
}

void TPlmAnalyzedGroup::WriteDefinition(const std::string& indent, std::string& output) {
    for (TPlmCollect* analyze : ChildList()) analyze->WriteDefinition(indent, output);
}

void TPlmProgramGroup::WriteDefinition(const std::string& indent, std::string& output) {
    for (TPlmCollect* program : ChildList()) program->WriteDefinition(indent, output);
}

// ---- fields and groups

std::string PlmTypeName(TFieldType type, std::string_view sizeText, int dialect) {
    // Columns: dialect 0; 1, 3 and 4; 2; 8 and 9.
    struct TNames {
        const char* Names[4];
    };
    auto names = [](TFieldType t) -> const TNames* {
        static const TNames text = {{"CHAR", "CHAR", "CHAR", "CHAR"}};
        static const TNames integer = {{"INTEGER", "INTEGER", "NUMBER(10)", "INTEGER"}};
        static const TNames boolean = {{"BOOLEAN", "BOOLEAN", "BOOLEAN", "BOOLEAN"}};
        static const TNames decimal = {{"DECIMAL", "DECIMAL", "NUMBER(15,2)", "DECIMAL"}};
        static const TNames date = {{"DATE", "DATETIME", "DATE", "DATE"}};
        static const TNames time = {{"TIME", "DATETIME", "DATE", "TIME"}};
        static const TNames stamp = {{"TIMESTAMP", "DATETIME", "DATE", "TIMESTAMP"}};
        static const TNames bytes = {{"BYTES", "BYTE", "BYTE", "BYTE"}};
        static const TNames blob = {{"BLOB", "IMAGE", "BLOB", "BLOB(65535,0)"}};
        static const TNames memo = {{"MEMO", "TEXT", "VARCHAR(2048)", "BLOB(65535,1)"}};
        switch (t) {
        case ftString: return &text;
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc: return &integer;
        case ftBoolean: return &boolean;
        case ftFloat:
        case ftCurrency: return &decimal;
        case ftDate: return &date;
        case ftTime: return &time;
        case ftDateTime: return &stamp;
        case ftBytes: return &bytes;
        case ftBlob: return &blob;
        case ftMemo: return &memo;
        // Null marks a type without an entry here; the caller then falls back to FieldTypeName.
        default: return nullptr;
        }
    };
    const int column = dialect == 1 || dialect == 3 || dialect == 4 ? 1 : dialect == 2 ? 2
                       : dialect == 8 || dialect == 9                ? 3
                                                                     : 0;
    const TNames* known = names(type);
    std::string text = known ? known->Names[0] : std::string(FieldTypeName(type));
    // A name that differs from the dialect-0 one is complete and takes no size: ftFloat with
    // "10,3" gives "NUMBER(15,2)" in dialect 2 but "DECIMAL( 10,3 )" in dialect 0. The string_view
    // makes this a comparison of text; comparing the pointers would depend on how literals are
    // stored.
    if (known && std::string_view(known->Names[column]) != known->Names[0]) return known->Names[column];
    // BLOB and MEMO lose their size even when one is given.
    if (!sizeText.empty() && type != ftBlob && type != ftMemo) text += "( " + std::string(sizeText) + " )";
    return text;
}

std::string TPlmFieldGroup::TypeName(int dialect) const { return PlmTypeName(DataType, SizeText, dialect); }

TPlmFieldGroup* TPlmFieldGroup::FindField(std::string_view name) {
    // A field answers to either of its names. The test for an empty ByName keeps a search for ""
    // from matching each field that has no second name.
    if (IsField) return Name == name || (!ByName.empty() && ByName == name) ? this : nullptr;
    // A detail group hides its members from a search that comes from outside.
    return IsDetail ? nullptr : FindMemberField(name);
}

// Searches depth first, and the first match in child order wins. Unlike FindField it does not test
// IsDetail on this node, so it can search a detail group's own members when called on it directly.
TPlmFieldGroup* TPlmFieldGroup::FindMemberField(std::string_view name) {
    for (TPlmCollect* child : ChildList())
        if (auto* member = dynamic_cast<TPlmFieldGroup*>(child))
            if (TPlmFieldGroup* field = member->FindField(name)) return field;
    return nullptr;
}

// The first matching entry wins, since AddProfileText does not look for duplicates. No match gives
// an empty text, which looks the same as an entry with an empty value.
std::string TPlmFieldGroup::ProfileText(std::string_view kind, std::string_view profile) const {
    for (const auto& relate : ProfileTexts)
        if (relate.Kind == kind && relate.Profile == profile) return relate.Value;
    return {};
}

void TPlmFieldGroup::AddProfileText(const std::string& kind, const std::string& profile, const std::string& value) {
    // The braces follow the member order of the struct, not the order of the parameters. All three
    // are strings, so a swap would compile unnoticed.
    ProfileTexts.push_back({profile, value, kind});
}

void TPlmFieldGroup::WriteDefinition(const std::string& indent, std::string& output) {
    if (IsField)
        WriteField(indent, output);
    else
        WriteGroup(indent, output);
}

void TPlmFieldGroup::WriteField(const std::string& indent, std::string& output) {
    // The definition keeps SMALLINT, AUTOINC, MONEY and a BLOB or MEMO size, which the
    // dialect-0 SQL names drop.
    std::string type = DataType == ftSmallint ? "SMALLINT"
                       : DataType == ftAutoInc ? "AUTOINC"
                       : DataType == ftCurrency ? "MONEY"
                                                : PlmTypeName(DataType, {}, 0);
    // The size is added here and withheld from PlmTypeName above, so it appears once and for each
    // type: a MEMO of size 10 is written "MEMO( 10 )".
    if (!SizeText.empty()) type += "( " + SizeText + " )";
    Line(output, indent, Name + " " + type);

    const std::string inner = indent + "  ";
    // The ON PROFILE texts first: the plain one, written last, is the one a parse keeps.
    auto profileLines = [&](const char* kind, const std::string& plain) {
        for (const auto& relate : ProfileTexts)
            if (relate.Kind == kind)
                Line(output, inner, std::string(kind) + " " + Quoted(relate.Value) + " ON PROFILE " + relate.Profile);
        if (!plain.empty()) Line(output, inner, std::string(kind) + " " + Quoted(plain));
    };
    profileLines("HINT", Hint);
    if (ReadOnly) Line(output, inner, "READONLY");
    profileLines("DEFAULT", DefaultText);
    if (!ColorNames.empty()) {
        TPlmStrings pairs;
        // Names and values are paired by index up to the shorter list. The value comes first,
        // quoted, and the name second: "1" = RED.
        for (size_t i = 0; i < ColorNames.size() && i < ColorValues.size(); ++i)
            pairs.push_back(Quoted(ColorValues[i]) + " = " + ColorNames[i]);
        Line(output, inner, "COLOR TABLE ( " + Join(pairs, ",") + " )");
    }
    if (!LookupTable.empty()) {
        // The tail is built with a leading space so that it can follow the table name directly.
        std::string tail;
        if (LookupWhere == "PROFILE")
            tail += " WHERE SAME_PROFILE";
        else if (!LookupWhere.empty())
            tail += " WHERE " + Quoted(LookupWhere);
        tail += " BY " + Quoted(LookupKey);
        if (!LookupDisplay.empty()) tail += " DISPLAY " + Quoted(LookupDisplay);
        TPlmTable* declared = LinkedTable;
        // The looked-up table is written in place only when this field declared it: it must be of
        // kind 0, be owned by this field and bear the name in LookupTable. A table that merely is
        // referred to is written by name, which avoids repeating its definition.
        if (declared && declared->Kind == 0 && declared->Owner.get() == this && declared->Name == LookupTable) {
            Line(output, inner, "LOOKUP " + LookupField + " OF");
            declared->WriteDefinition(inner + "  ", output);
            // Drops the leading space, as the tail now starts its own line. The tail is never
            // empty because BY is always added.
            Line(output, inner, tail.substr(1));
        } else {
            Line(output, inner, "LOOKUP " + LookupField + " OF " + LookupTable + tail);
        }
    }
    const std::string* prompts[] = {&Prompt1, &Prompt2, &Prompt3, &Prompt4, &Prompt5};
    for (int i = 0; i < 5; ++i)
        if (!prompts[i]->empty()) Line(output, inner, "PROMPT" + std::to_string(i + 1) + " " + Quoted(*prompts[i]));
    // A missing prompt falls back to the field's name, so the plain PROMPT line does not depend on
    // Prompt being set.
    profileLines("PROMPT", Prompt.empty() ? Name : Prompt);
    if (!Values.empty()) {
        TPlmStrings quoted;
        for (const auto& value : Values) quoted.push_back(Quoted(value));
        Line(output, inner, "VALUES ( " + Join(quoted, ",") + " )");
    }
    if (!Nullable) Line(output, inner, "NOT NULL");
    if (!ByName.empty()) Line(output, inner, "BYNAME " + Quoted(ByName));
    if (!MinText.empty()) Line(output, inner, "MIN " + MinText);
    if (!MaxText.empty()) Line(output, inner, "MAX " + MaxText);
    if (!SortOrder.empty()) Line(output, inner, SortOrder);
    if (!ControlName.empty()) Line(output, inner, "CONTROL " + ControlName);
    if (!PictureMask.empty()) Line(output, inner, "PICTUREMASK " + Quoted(PictureMask));
    if (CanQuery) Line(output, inner, "CAN QUERY");
    if (AutoRemember) Line(output, inner, "AUTO REMMBER");
    if (TreeField) Line(output, inner, "TREEFIELD");
    // A negative width means not set; 0 is a real value and is written.
    if (WidthInGrid >= 0) Line(output, inner, "WIDTHINGRID " + std::to_string(WidthInGrid));
    if (WidthInDialog >= 0) Line(output, inner, "WIDTHINDIALOG " + std::to_string(WidthInDialog));
    if (WidthInMaster >= 0) Line(output, inner, "WIDTHINMASTER " + std::to_string(WidthInMaster));
}

void TPlmFieldGroup::WriteGroup(const std::string& indent, std::string& output) {
    Line(output, indent, "GROUP " + Name + "{");
    const auto members = ChildList();
    for (size_t i = 0; i < members.size(); ++i) {
        // Commas stand between members on their own lines; none follows the last, right before the
        // closing brace.
        if (i) Line(output, indent + "  ", ",");
        members[i]->WriteDefinition(indent + "  ", output);
    }
    Line(output, indent, "}");
    // LinkedTable serves two purposes: the detail table when IsDetail is set, else possibly a
    // lookup table. The flag must be tested too, or a lookup table would be written as a detail.
    if (TPlmTable* detail = LinkedTable; IsDetail && detail) {
        std::string clause = "DETAIL < " + DetailName + "( " + detail->FileName + " )";
        if (DetailRelation) clause += " TO " + DetailRelation->ProfileListText();
        // With key field A and a value of 999 this part reads " KEY IS ( A ) READONLY AFTER 999
        // >".
        clause += " KEY IS " + ListText(detail->PrimaryKey) + " READONLY AFTER " + std::to_string(detail->ReadOnlyAfter) + " >";
        Line(output, indent, clause);
    }
    if (!LookupTable.empty()) {
        std::string where;
        if (LookupWhere == "PROFILE")
            where = "WHERE SAME_PROFILE";
        else if (!LookupWhere.empty())
            where = "WHERE " + Quoted(LookupWhere);
        TPlmTable* declared = LinkedTable;
        // The same test as for a single field, plus !IsDetail, since the link of a detail group
        // holds its detail table.
        if (declared && !IsDetail && declared->Kind == 0 && declared->Owner.get() == this &&
            declared->Name == LookupTable) {
            Line(output, indent, "LOOKUP " + LookupField + " OF");
            declared->WriteDefinition(indent + "  ", output);
            if (!where.empty()) Line(output, indent, where);
        } else {
            Line(output, indent, "LOOKUP " + LookupField + " OF " + LookupTable + (where.empty() ? "" : " " + where));
        }
    }
}

// ---- tasks and views

void TPlmTask::WriteDefinition(const std::string& indent, std::string& output) {
    Line(output, indent, "TASK " + Name + "{");
    const std::string inner = indent + "  ";
    Line(output, inner, "PLUGIN IS " + Plugin);
    Line(output, inner, "DATASET IS " + Dataset);
    // Only TPlmDetailTable children become MASTER lines; each joins its key pairs with commas, and
    // other children are passed over.
    for (TPlmCollect* child : ChildList())
        if (auto* relation = dynamic_cast<TPlmDetailTable*>(child))
            Line(output, inner, "MASTER ( " + relation->Name + " BY " + Join(relation->KeyPairs, ",") + " )");
    Line(output, indent, GbkTaskClose + Name + "*)");
}

void TPlmView::WriteDefinition(const std::string& indent, std::string& output) {
    Line(output, indent, "VIEW " + Name + "{");
    const std::string inner = indent + "  ";
    Line(output, inner, "PLUGIN IS " + Plugin);
    Line(output, inner, "DATABASE IS " + Database + " FETCH = " + std::to_string(Fetch));
    // Names and expressions are paired by index, and an entry without a partner is not written.
    for (size_t i = 0; i < ColumnNames.size() && i < ColumnExprs.size(); ++i)
        Line(output, inner, ColumnNames[i] + "( " + ColumnExprs[i] + " )");
    Line(output, inner, "FROM " + Quoted(FromText));
    Line(output, inner, "WHERE " + Quoted(WhereText));
    Line(output, indent, "}(*VIEW:" + Name + "*)");
}

// The base call frees the children. Both column lists are emptied together because they are
// matched by position.
void TPlmView::Clear() {
    TPlmCollect::Clear();
    ColumnNames.clear();
    ColumnExprs.clear();
}

// ---- tables

TPlmTable::TPlmTable(TPlmCollect* owner, std::string name)
    : TPlmCollect(owner, std::move(name)),
      Analyzes(std::make_unique<TPlmAnalyzedGroup>(this, "")),
      Queries(std::make_unique<TPlmQueryGroup>(this, "")),
      Programs(std::make_unique<TPlmProgramGroup>(this, "")),
      Reports(std::make_unique<TPlmReportGroup>(this, "")),
      UserGroups(std::make_unique<TPlmTableUserGroup>(this, "")),
      Profiles(std::make_unique<TPlmProfileGroup>(this, "")),
      DetailRelations(std::make_unique<TPlmTask>(this, "")) {}

// Once its owner is freed, the table falls back to the node that holds it in the tree, so it does
// not stay ownerless while its parent lives.
void TPlmTable::OwnerFreed() { Owner = Parent(); }

void TPlmTable::Clear() {
    TPlmCollect::Clear();
    // These containers are members and not children, so the base Clear does not reach them. They
    // are emptied and kept, because other methods use them without a null test.
    for (TPlmCollect* container : std::initializer_list<TPlmCollect*>{
             Analyzes.get(), Queries.get(), Programs.get(), Reports.get(), UserGroups.get(), Profiles.get(),
             DetailRelations.get()})
        container->Clear();
    // States is dropped whole, since null is how WriteDefinition knows that there is no state
    // field.
    States.reset();
    MultiDatabase = AutoCreate = NeedLock = false;
    ReadOnlyAfter = 999;
    Fetch = 0;
    for (std::string* text : {&UserField, &FileName, &Plugin, &Database, &OwnerName, &TriggerText, &ProfileField})
        text->clear();
    PrimaryKey.clear();
    AnalyzeFields.clear();
}

// The owner's fields are searched before the table's own, so on equal names the owner's field
// wins.
TPlmFieldGroup* TPlmTable::FieldByName(std::string_view name) {
    if (auto* owner = dynamic_cast<TPlmFieldGroup*>(Owner.get())) {
        // For a group, FindMemberField is called directly: FindField would give null for a detail
        // group and hide the fields this table shares with it.
        TPlmFieldGroup* field = owner->IsField ? owner->FindField(name) : owner->FindMemberField(name);
        if (field) return field;
    }
    for (TPlmCollect* child : ChildList())
        if (auto* group = dynamic_cast<TPlmFieldGroup*>(child))
            if (TPlmFieldGroup* field = group->FindField(name)) return field;
    return nullptr;
}

// A bad index raises EListError through Items, while a child that is not a field group gives null.
TPlmFieldGroup* TPlmTable::Fields(int index) const { return dynamic_cast<TPlmFieldGroup*>(Items(index)); }

// The owner's fields (its members, or the owner field itself), then the table's own,
// in script order; detail groups are not entered.
template <class F>
void TPlmTable::ForEachField(bool skipMasterKeys, F&& visit) {
    // The lambda receives itself as self because it cannot name itself. The own flag tells the
    // table's own groups from the owner's.
    auto walk = [&](auto& self, TPlmFieldGroup* node, bool own) -> void {
        if (node->IsField) {
            visit(node);
            return;
        }
        // The master-key group is skipped only below the table itself; a group of that name under
        // the owner is still entered.
        if (node->IsDetail || (own && skipMasterKeys && node->Name == GbkMasterKeyGroup)) return;
        for (TPlmCollect* child : node->ChildList())
            if (auto* member = dynamic_cast<TPlmFieldGroup*>(child)) self(self, member, own);
    };
    if (auto* owner = dynamic_cast<TPlmFieldGroup*>(Owner.get())) {
        // The owner is unpacked here and not handed to walk, which would turn back at once if it
        // is a detail group.
        if (owner->IsField)
            visit(owner);
        else
            for (TPlmCollect* child : owner->ChildList())
                if (auto* member = dynamic_cast<TPlmFieldGroup*>(child)) walk(walk, member, false);
    }
    for (TPlmCollect* child : ChildList())
        if (auto* group = dynamic_cast<TPlmFieldGroup*>(child)) walk(walk, group, true);
}

// Gives lines such as "A=1". Only the plain default counts; texts bound to a profile are not used,
// and a field without a default has no line.
std::string TPlmTable::DefaultsText() {
    TPlmStrings lines;
    ForEachField(true, [&](TPlmFieldGroup* field) {
        if (!field->DefaultText.empty()) lines.push_back(field->Name + "=" + field->DefaultText);
    });
    return Join(lines, CRLF);
}

// Lists the names alone, comma-separated, without each field's sort direction. The order is the
// order of the walk, the owner's fields first.
std::string TPlmTable::SortFieldsText() {
    TPlmStrings names;
    ForEachField(true, [&](TPlmFieldGroup* field) {
        if (!field->SortOrder.empty()) names.push_back(field->Name);
    });
    return Join(names, ",");
}

std::string TPlmTable::TreeFieldsText() {
    TPlmStrings names;
    ForEachField(true, [&](TPlmFieldGroup* field) {
        if (field->TreeField) names.push_back(field->Name);
    });
    return Join(names, CRLF);
}

void TPlmTable::AddPrimaryKey(const std::string& name) { PrimaryKey.push_back(name); }

// The lookup goes through Find, so merely asking can put the profiles in name order for later
// output.
bool TPlmTable::HasProfile(std::string_view name) { return Profiles->FindProfile(name) != nullptr; }

void TPlmTable::WriteDefinition(const std::string& indent, std::string& output) {
    Line(output, indent, "TABLE " + Name + "( " + FileName + "){");
    const std::string inner = indent + "  ";
    // Writing changes the table: an empty Plugin takes the default and keeps it afterwards.
    if (Plugin.empty()) Plugin = GbkDefaultPlugin;
    Line(output, inner, "PLUGIN IS " + Plugin);
    if (AutoCreate) Line(output, inner, "AUTOCREATE");
    if (MultiDatabase) Line(output, inner, "MULTIDATABASE");
    if (NeedLock) Line(output, inner, "NEEDLOCK");
    if (!OwnerName.empty()) Line(output, inner, "OWNER IS " + OwnerName);
    Line(output, inner, "DATABASE IS " + Database + " FETCH = " + std::to_string(Fetch));
    if (!UserField.empty()) Line(output, inner, "USERFIELD " + UserField);
    if (States) States->WriteDefinition(inner, output);
    // The profiles are written only when a profile field is named, even if the group holds some.
    if (!ProfileField.empty()) {
        Line(output, inner, "PROFILE FIELD " + ProfileField + "(");
        Profiles->WriteDefinition(inner + "  ", output);
        Line(output, inner, ")");
    }
    UserGroups->WriteDefinition(inner, output);
    Reports->WriteDefinition(inner, output);
    for (TPlmCollect* group : ChildList()) group->WriteDefinition(inner, output);
    Line(output, inner, "PRIMARY KEY " + ListText(PrimaryKey));
    Queries->WriteDefinition(inner, output);
    if (!AnalyzeFields.empty()) {
        TPlmStrings entries;
        for (const auto& entry : AnalyzeFields) {
            // An entry is "FIELD=FUNCTION". "AMT=SUM" gives "AMT( SUM )"; "AMT" without "=" counts
            // as NONE and, like "AMT=NONE", gives "AMT( )". When "=" is missing, substr(0, npos)
            // takes the whole entry.
            const size_t equal = entry.find('=');
            const std::string field = entry.substr(0, equal);
            const std::string function = equal == std::string::npos ? "NONE" : entry.substr(equal + 1);
            entries.push_back(field + "( " + (function == "NONE" ? "" : function + " ") + ")");
        }
        Line(output, inner, "ANALYZEFIELD { " + Join(entries, ",") + " }");
    }
    Analyzes->WriteDefinition(inner, output);
    // The trigger text is copied raw between the braces, without quotes or a new indent on its
    // later lines.
    if (!TriggerText.empty()) Line(output, inner, "TRIGGER {" + TriggerText + "}");
    Programs->WriteDefinition(inner, output);
    Line(output, indent, "}");
}

// ---- the three groups

namespace {

// "GroupName,Name" lines of the nodes that pass.
template <class T, class P>
std::string GroupAndNameLines(const std::vector<TPlmCollect*>& nodes, P&& pass) {
    TPlmStrings lines;
    for (TPlmCollect* node : nodes)
        if (auto* item = dynamic_cast<T*>(node); item && pass(*item)) lines.push_back(item->GroupName + "," + item->Name);
    return Join(lines, CRLF);
}

// The items in "<keyword> GroupName{" blocks, a new block whenever GroupName changes;
// close(last, group) gives each block's closing line.
template <class T, class P, class C>
void WriteGroupBlocks(const std::vector<TPlmCollect*>& nodes, P&& pass, std::string_view keyword, C&& close,
                      const std::string& indent, std::string& output) {
    // Filtering comes first so that neighbours below are compared among the written items only; a
    // rejected node between two of the same group must not split their block.
    std::vector<T*> items;
    for (TPlmCollect* node : nodes)
        if (auto* item = dynamic_cast<T*>(node); item && pass(*item)) items.push_back(item);
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string& group = items[i]->GroupName;
        // Only neighbours are compared and nothing is regrouped: items in groups A, A, B, A give
        // three blocks, the third again for A. Without items no line is written, not even a
        // closing one.
        if (i == 0 || items[i - 1]->GroupName != group) Line(output, indent, std::string(keyword) + " " + group + "{");
        items[i]->WriteDefinition(indent + "  ", output);
        const bool last = i + 1 == items.size();
        if (last || items[i + 1]->GroupName != group) Line(output, indent, close(last, group));
    }
}

} // namespace

std::string TPlmTableGroup::NamesText(int mode) {
    // Mode 1 lists the bare names of tables of kind 0; any other mode lists "GroupName,Name" for
    // those of kind 2.
    if (mode == 1) {
        TPlmStrings names;
        for (TPlmCollect* node : ChildList())
            if (auto* table = dynamic_cast<TPlmTable*>(node); table && table->Kind == 0) names.push_back(table->Name);
        return Join(names, CRLF);
    }
    return GroupAndNameLines<TPlmTable>(ChildList(), [](const TPlmTable& t) { return t.Kind == 2; });
}

void TPlmTableGroup::WriteDefinition(const std::string& indent, std::string& output) {
    WriteGroupBlocks<TPlmTable>(
        ChildList(), [this](const TPlmTable& t) { return t.Kind == 2 && t.Owner.get() == this; }, "TABLEGROUP",
        [](bool, const std::string&) { return std::string("}"); }, indent, output);
}

TPlmTable* TPlmTableGroup::FindTable(std::string_view name) { return dynamic_cast<TPlmTable*>(Find(name)); }

std::string TPlmTaskGroup::NamesText(int) {
    return GroupAndNameLines<TPlmTask>(ChildList(), [](const TPlmTask&) { return true; });
}

void TPlmTaskGroup::WriteDefinition(const std::string& indent, std::string& output) {
    WriteGroupBlocks<TPlmTask>(
        ChildList(), [](const TPlmTask&) { return true; }, "TASKGROUP",
        [this](bool last, const std::string&) { return last ? GbkTaskGroupClose + Name + "*)" : std::string("}"); },
        indent, output);
}

TPlmTask* TPlmTaskGroup::FindTask(std::string_view name) { return dynamic_cast<TPlmTask*>(Find(name)); }

std::string TPlmViewGroup::NamesText(int) {
    return GroupAndNameLines<TPlmView>(ChildList(), [](const TPlmView&) { return true; });
}

void TPlmViewGroup::WriteDefinition(const std::string& indent, std::string& output) {
    WriteGroupBlocks<TPlmView>(
        ChildList(), [](const TPlmView&) { return true; }, "VIEWGROUP",
        [](bool, const std::string& group) { return GbkViewGroupClose + group + "*)"; }, indent, output);
}

TPlmView* TPlmViewGroup::FindView(std::string_view name) { return dynamic_cast<TPlmView*>(Find(name)); }

// ---- the root

TPlmSQLData::TPlmSQLData()
    : Tables(std::make_unique<TPlmTableGroup>(nullptr, GbkTableGroupName)),
      Tasks(std::make_unique<TPlmTaskGroup>(nullptr, GbkTaskGroupName)),
      Views(std::make_unique<TPlmViewGroup>(nullptr, "VIEW")) {}

// Emptying the three groups while they all still exist lets links between them be reset before any
// group is destroyed.
TPlmSQLData::~TPlmSQLData() { Clear(); }

// The group objects stay and only their content goes, so the same object can be filled again.
void TPlmSQLData::Clear() {
    Tables->Clear();
    Tasks->Clear();
    Views->Clear();
    UserGroups.clear();
}

void TPlmSQLData::AddUserGroup(const std::string& name) {
    // Keeps the order of first appearance and ignores repeats; the comparison is exact, so names
    // that differ in case are both kept.
    if (std::find(UserGroups.begin(), UserGroups.end(), name) == UserGroups.end()) UserGroups.push_back(name);
}

std::string ReplaceAll(std::string_view text, std::string_view pattern, std::string_view replacement) {
    // An empty pattern matches at each position without moving from forward, so the loop below
    // would never end.
    if (pattern.empty()) return std::string(text);
    std::string result;
    size_t from = 0;
    // The search resumes after the matched text in the source, so replacements are not searched
    // again and matches do not overlap: "aaa" with "aa" replaced by "b" gives "ba".
    for (size_t at; (at = text.find(pattern, from)) != std::string_view::npos; from = at + pattern.size()) {
        result += text.substr(from, at - from);
        result += replacement;
    }
    result += text.substr(from);
    return result;
}

} // namespace vistrel

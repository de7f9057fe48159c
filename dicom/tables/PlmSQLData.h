#pragma once
// The object model of a table-definition script: a TPlmSQLData root with its table, task
// and view groups, and under them a tree of named TPlmCollect nodes. The parser fills it;
// the remote tables read field definitions, defaults, keys, profiles and states from it;
// every node writes itself back as definition text. Texts are GBK bytes, never converted.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dicom/tables/FieldTypes.h"

namespace vistrel {

class TPlmCollect;
class TPlmTable;
class TPlmDetailTable;

using TPlmStrings = std::vector<std::string>;

// A reference to a node that does not own it: it becomes none when the node is freed.
class TPlmLinkBase {
public:
    TPlmLinkBase() = default;
    TPlmLinkBase(const TPlmLinkBase&) = delete;
    TPlmLinkBase& operator=(const TPlmLinkBase&) = delete;
    virtual ~TPlmLinkBase() { Point(nullptr); }

protected:
    void Point(TPlmCollect* target);
    // Called once the target is being freed, the link already none.
    virtual void Freed() {}
    TPlmCollect* target_ = nullptr;

private:
    friend class TPlmCollect;
};

template <class T>
class TPlmLink : public TPlmLinkBase {
public:
    TPlmLink() = default;
    TPlmLink& operator=(T* target) {
        Point(target);
        return *this;
    }
    T* get() const { return static_cast<T*>(target_); }
    operator T*() const { return get(); }
    T* operator->() const { return get(); }
};

// A named node that owns an ordered list of child nodes.
class TPlmCollect {
public:
    // owner only refers (it may be none); ownership is the Children tree.
    TPlmCollect(TPlmCollect* owner, std::string name);
    TPlmCollect(const TPlmCollect&) = delete;
    TPlmCollect& operator=(const TPlmCollect&) = delete;
    // Frees the children depth first; every link to this node becomes none.
    virtual ~TPlmCollect();

    // The children's names, one per line, CR LF between lines. Only the table group reads mode.
    virtual std::string NamesText(int mode = 0);
    // Appends this node and its subtree as definition text, one clause per line (CR LF),
    // each level two blanks deeper than indent. Nothing in the base.
    virtual void WriteDefinition(const std::string& indent, std::string& output);

    // Appends child unless a child of exactly its name is there already; then child is
    // freed and the result is none (the first definition wins). Sets the child's parent.
    template <class T>
    T* Add(std::unique_ptr<T> child) {
        T* added = child.get();
        return AddNode(std::unique_ptr<TPlmCollect>(std::move(child))) ? added : nullptr;
    }
    // The child named exactly name (byte for byte), or none. Sorts the children on the first
    // find after an addition: Items then gives them in byte order of their names.
    TPlmCollect* Find(std::string_view name);
    int Count() const;
    // The child at a 0-based index; EListError outside 0 .. Count() - 1.
    TPlmCollect* Items(int index) const;
    // Frees the children depth first.
    virtual void Clear();

    TPlmCollect* Parent() const { return parent_; }
    bool Unsorted() const;
    // The children under the list's lock (a copy of the pointers), for walking them.
    std::vector<TPlmCollect*> ChildList() const;

    // Fixed at creation: the list's duplicate check keeps it.
    const std::string Name;
    // The node given at creation, or the one that declares it since.
    class TOwnerLink final : public TPlmLink<TPlmCollect> {
    public:
        explicit TOwnerLink(TPlmCollect& holder) : holder_(holder) {}
        using TPlmLink::operator=;

    private:
        void Freed() override { holder_.OwnerFreed(); }
        TPlmCollect& holder_;
    } Owner{*this};

protected:
    // The owner is being freed; the node then has none.
    virtual void OwnerFreed() {}

private:
    friend class TPlmLinkBase;
    bool AddNode(std::unique_ptr<TPlmCollect> child);

    mutable std::mutex lock_;
    std::vector<std::unique_ptr<TPlmCollect>> children_;
    std::unordered_set<std::string_view> childNames_;  // views of the children's names
    bool unsorted_ = false;
    TPlmCollect* parent_ = nullptr;  // it owns this node, so it outlives it
    std::unordered_set<TPlmLinkBase*> referrers_;
};

// One per-profile text of a field.
struct TPlmProfileRelate {
    std::string Profile;
    std::string Value;
    std::string Kind;  // "DEFAULT", "PROMPT" or "HINT"
};

// A node with a list of the profiles it is for.
class TPlmProfileListRelate : public TPlmCollect {
public:
    using TPlmCollect::TPlmCollect;
    // Kept only when the owner's owner is a table that declares a profile of exactly that name.
    virtual void AddProfile(const std::string& name);
    // "ALL" when empty or the first entry is ALL in any case; else "( a,b )".
    virtual std::string ProfileListText() const;

    TPlmStrings Profiles;
};

class TPlmReport : public TPlmProfileListRelate {
public:
    using TPlmProfileListRelate::TPlmProfileListRelate;
    void WriteDefinition(const std::string& indent, std::string& output) override;
};

class TPlmQuery : public TPlmProfileListRelate {
public:
    using TPlmProfileListRelate::TPlmProfileListRelate;
    void WriteDefinition(const std::string& indent, std::string& output) override;
    TPlmStrings Fields;
};

class TPlmAnalyze : public TPlmProfileListRelate {
public:
    using TPlmProfileListRelate::TPlmProfileListRelate;
    void WriteDefinition(const std::string& indent, std::string& output) override;
    int32_t RowKind = 0;  // 0 GROUP BY, 1 SPERATE ON
    std::string RowField;
    int32_t ColKind = 0;
    std::string ColField;
    int32_t AggregateKind = 0;  // 0 SUM, 1 COUNT, 2 CAL
    std::string AggregateField;
    TPlmStrings RangeFields;
};

class TPlmProgram : public TPlmProfileListRelate {
public:
    using TPlmProfileListRelate::TPlmProfileListRelate;
    void WriteDefinition(const std::string& indent, std::string& output) override;
    std::string KeyText;
    std::string HintText;
    int32_t ImageIndex = 0;
};

// One master/detail relation; the DETAIL clause of its group writes it.
class TPlmDetailTable : public TPlmProfileListRelate {
public:
    using TPlmProfileListRelate::TPlmProfileListRelate;
    TPlmStrings KeyPairs;  // "MASTERFIELD=DETAILFIELD"
};

// One record state of a STATE FIELD block.
class TPlmState : public TPlmCollect {
public:
    using TPlmCollect::TPlmCollect;
    void WriteDefinition(const std::string& indent, std::string& output) override;
    int32_t Value = 1;
    std::string Color;
    bool FieldsReadOnly = true;     // READONLY; false: WRITEONLY
    bool FunctionsDisabled = true;  // DISABLE; false: ENABLE
    TPlmStrings Fields;             // upper case, or the single entry "ALL"
    TPlmStrings Functions;
    int32_t ForKind = 2;  // 0 OWNER, 1 SELF, 2 ALL
    std::string ForField;
    std::string OrderField;
    std::string ClassText;
};

class TPlmProfile : public TPlmCollect {
public:
    using TPlmCollect::TPlmCollect;
    void WriteDefinition(const std::string& indent, std::string& output) override;
    std::string ItemText() const;
    int32_t Value = 1;
};

// One profile (or "ALL") of a USERGROUP entry, with its states.
class TPlmTableUserProfileState : public TPlmCollect {
public:
    using TPlmCollect::TPlmCollect;
    void WriteDefinition(const std::string& indent, std::string& output) override;
    std::string ItemText() const;
    // Keeps name when it is ALL or names a state of the entry's table.
    void AddState(const std::string& name);
    TPlmStrings States;
};

// One USERGROUP entry, named after its user group.
class TPlmTableUser : public TPlmCollect {
public:
    using TPlmCollect::TPlmCollect;
    void WriteDefinition(const std::string& indent, std::string& output) override;
};

// A GROUP of fields, or one field.
class TPlmFieldGroup : public TPlmCollect {
public:
    using TPlmCollect::TPlmCollect;
    void WriteDefinition(const std::string& indent, std::string& output) override;

    // A field by Name or (when it has one) ByName; a group searches its members, a detail group finds nothing.
    TPlmFieldGroup* FindField(std::string_view name);
    // The members' fields, recursively through groups that are not detail groups.
    TPlmFieldGroup* FindMemberField(std::string_view name);
    std::string ProfileText(std::string_view kind, std::string_view profile) const;
    void AddProfileText(const std::string& kind, const std::string& profile, const std::string& value);
    // The SQL type of the field in a dialect (0: the definition language's).
    std::string TypeName(int dialect) const;

    std::vector<TPlmProfileRelate> ProfileTexts;
    int32_t SourceLine = 0;
    bool IsField = false;
    bool IsDetail = false;
    std::string DetailName;
    std::string SizeText;  // "20", "15,2" or empty
    TFieldType DataType = static_cast<TFieldType>(-1);
    std::string DefaultText;
    std::string Prompt;
    std::string Prompt1, Prompt2, Prompt3, Prompt4, Prompt5;
    std::string Hint;
    std::string ControlName;
    TPlmStrings Values;
    std::string PictureMask;
    bool Nullable = true;
    std::string ByName;
    std::string SortOrder;  // "ASC", "ASCENDING", "DESC", "DESCENDING" as written, or empty
    std::string MinText;
    std::string MaxText;
    bool CanQuery = false;
    bool TreeField = false;
    bool AutoRemember = false;
    int32_t WidthInGrid = -1;
    int32_t WidthInDialog = -1;
    int32_t WidthInMaster = -1;
    bool ReadOnly = false;
    std::string LookupTable;
    std::string LookupField;  // a field's lookup field, or a group's pairs "A=B,C=D"
    std::string LookupWhere;  // a condition, or "PROFILE" for WHERE SAME_PROFILE
    std::string LookupDisplay;
    TPlmLink<TPlmTable> LinkedTable;
    std::string LookupKey;
    TPlmLink<TPlmDetailTable> DetailRelation;
    TPlmStrings ColorNames;
    TPlmStrings ColorValues;

private:
    void WriteField(const std::string& indent, std::string& output);
    void WriteGroup(const std::string& indent, std::string& output);
};

// The SQL type name of a field type with its size text in a dialect, as TPlmFieldGroup::TypeName.
std::string PlmTypeName(TFieldType type, std::string_view sizeText, int dialect);

// Plain containers of the entries named by their class.
class TPlmReportGroup : public TPlmCollect {
public:
    using TPlmCollect::TPlmCollect;
    void WriteDefinition(const std::string& indent, std::string& output) override;
};

class TPlmStateGroup : public TPlmCollect {
public:
    using TPlmCollect::TPlmCollect;
    void WriteDefinition(const std::string& indent, std::string& output) override;
    TPlmState* FindState(std::string_view name);
};

class TPlmProfileGroup : public TPlmCollect {
public:
    using TPlmCollect::TPlmCollect;
    void WriteDefinition(const std::string& indent, std::string& output) override;
    TPlmProfile* FindProfile(std::string_view name);
};

class TPlmTableUserGroup : public TPlmCollect {
public:
    using TPlmCollect::TPlmCollect;
    void WriteDefinition(const std::string& indent, std::string& output) override;
};

class TPlmQueryGroup : public TPlmCollect {
public:
    using TPlmCollect::TPlmCollect;
    void WriteDefinition(const std::string& indent, std::string& output) override;
};

class TPlmAnalyzedGroup : public TPlmCollect {
public:
    using TPlmCollect::TPlmCollect;
    void WriteDefinition(const std::string& indent, std::string& output) override;
};

class TPlmProgramGroup : public TPlmCollect {
public:
    using TPlmCollect::TPlmCollect;
    void WriteDefinition(const std::string& indent, std::string& output) override;
};

// One TASK, or (unnamed) the detail relations of a table.
class TPlmTask : public TPlmCollect {
public:
    using TPlmCollect::TPlmCollect;
    void WriteDefinition(const std::string& indent, std::string& output) override;
    int32_t SourceLine = 0;
    std::string GroupName;
    std::string Plugin;
    std::string Dataset;
};

class TPlmView : public TPlmCollect {
public:
    using TPlmCollect::TPlmCollect;
    void WriteDefinition(const std::string& indent, std::string& output) override;
    // Empties the column lists too.
    void Clear() override;
    int32_t SourceLine = 0;
    std::string GroupName;
    std::string Plugin;
    std::string Database;
    std::string FromText;
    std::string WhereText;
    TPlmStrings ColumnNames;
    TPlmStrings ColumnExprs;
    uint16_t Fetch = 0;
};

class TPlmTable : public TPlmCollect {
public:
    TPlmTable(TPlmCollect* owner, std::string name);
    void WriteDefinition(const std::string& indent, std::string& output) override;
    // Frees the groups, empties every container and clause value; keeps Name, Owner,
    // Kind, GroupName and SourceLine, which the declaration that refills it sets.
    void Clear() override;

    // A field by Name or ByName: the owner group's first (a detail or inline lookup
    // table), then the table's groups, not looking into detail groups.
    TPlmFieldGroup* FieldByName(std::string_view name);
    TPlmFieldGroup* Fields(int index) const;
    // "NAME=default" lines (CR LF between), owner's fields first; no detail group and no
    // group named "主表主健" of the table's own.
    std::string DefaultsText();
    // The sort fields' names joined by ",", in the same order.
    std::string SortFieldsText();
    // The TREEFIELD fields' names, one per line.
    std::string TreeFieldsText();
    void AddPrimaryKey(const std::string& name);
    bool HasProfile(std::string_view name);

    bool MultiDatabase = false;
    int32_t SourceLine = 0;
    int32_t Kind = 2;  // 2 declared in a TABLEGROUP, 1 made by DETAIL, 0 declared inline after LOOKUP ... OF
    int32_t ReadOnlyAfter = 999;
    std::string UserField;
    std::string GroupName;
    std::string FileName;
    std::string Plugin;
    bool AutoCreate = false;
    bool NeedLock = false;
    std::string Database;
    std::string OwnerName;
    TPlmStrings PrimaryKey;
    std::string TriggerText;
    uint16_t Fetch = 0;
    TPlmStrings AnalyzeFields;  // "FIELD=FUNCTION", "NONE" without a function
    std::string ProfileField;
    const std::unique_ptr<TPlmAnalyzedGroup> Analyzes;
    const std::unique_ptr<TPlmQueryGroup> Queries;
    const std::unique_ptr<TPlmProgramGroup> Programs;
    const std::unique_ptr<TPlmReportGroup> Reports;
    const std::unique_ptr<TPlmTableUserGroup> UserGroups;
    const std::unique_ptr<TPlmProfileGroup> Profiles;
    const std::unique_ptr<TPlmTask> DetailRelations;
    std::unique_ptr<TPlmStateGroup> States;

protected:
    // A table whose declaring group is freed falls back to its table group.
    void OwnerFreed() override;

private:
    template <class F>
    void ForEachField(bool skipMasterKeys, F&& visit);
};

class TPlmTableGroup : public TPlmCollect {
public:
    using TPlmCollect::TPlmCollect;
    // Mode 0: "GroupName,Name" of each table of kind 2; mode 1: the names of the tables of kind 0.
    std::string NamesText(int mode = 0) override;
    // The tables of kind 2 that it owns, in TABLEGROUP blocks.
    void WriteDefinition(const std::string& indent, std::string& output) override;
    TPlmTable* FindTable(std::string_view name);
};

class TPlmTaskGroup : public TPlmCollect {
public:
    using TPlmCollect::TPlmCollect;
    // "GroupName,Name" of each task.
    std::string NamesText(int mode = 0) override;
    void WriteDefinition(const std::string& indent, std::string& output) override;
    TPlmTask* FindTask(std::string_view name);
};

class TPlmViewGroup : public TPlmCollect {
public:
    using TPlmCollect::TPlmCollect;
    // "GroupName,Name" of each view.
    std::string NamesText(int mode = 0) override;
    void WriteDefinition(const std::string& indent, std::string& output) override;
    TPlmView* FindView(std::string_view name);
};

// The root of one parsed script.
class TPlmSQLData {
public:
    TPlmSQLData();
    ~TPlmSQLData();
    TPlmSQLData(const TPlmSQLData&) = delete;
    TPlmSQLData& operator=(const TPlmSQLData&) = delete;

    // Empties the three groups and UserGroups.
    void Clear();
    // Appends a user-group name met in a USERGROUP entry unless it is there (exactly).
    void AddUserGroup(const std::string& name);

    const std::unique_ptr<TPlmTableGroup> Tables;  // "数据表"
    const std::unique_ptr<TPlmTaskGroup> Tasks;    // "任务"
    const std::unique_ptr<TPlmViewGroup> Views;    // "VIEW"
    TPlmStrings UserGroups;
};

// Every occurrence of pattern in text, left to right without overlap, replaced; an empty
// pattern changes nothing.
std::string ReplaceAll(std::string_view text, std::string_view pattern, std::string_view replacement);

} // namespace vistrel

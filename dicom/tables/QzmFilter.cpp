/*
 * Compiles a filter text into a tree of comparisons and tests rows against it. The TQzmFilter
 * constructor runs TParser once, which resolves each field name to its slot and converts each
 * literal, so Matches does no parsing. Evaluate then walks the tree and compares stored values
 * with QzmCompareStored. The tree keeps slots, not fields, so the rows given to Matches must have
 * the layout of the fields the filter was built with.
 */
#include "dicom/tables/QzmFilter.h"

#include <utility>

#include "dicom/tables/SqlIdentifiers.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

enum class TOp { Eq, Ne, Lt, Le, Gt, Ge };

} // namespace

// And and Or nodes use Left and Right; a Compare node uses Slot, Op and Literal and has no
// children.
struct TQzmFilter::TNode {
    enum class Kind { And, Or, Compare } NodeKind = Kind::Compare;
    std::unique_ptr<TNode> Left, Right;
    int Slot = -1;
    TOp Op = TOp::Eq;
    TQzmStored Literal;
};

namespace {

using TNode = TQzmFilter::TNode;

// Takes a zero-based byte offset and reports it counted from 1.
[[noreturn]] void Malformed(const std::string& what, size_t position) {
    throw EDatabaseError("Filter expression: " + what + " at position " + IntToStr(int64_t(position) + 1));
}

// A recursive-descent parser over the text: or-terms of and-terms of comparisons.
class TParser {
public:
    TParser(std::string_view text, const std::vector<std::unique_ptr<TQzmField>>& fields)
        : text_(text), fields_(fields) {}

    std::unique_ptr<TNode> Parse() {
        auto root = Or();
        SkipBlanks();
        // Text left after a complete expression is an error, not ignored: "A = 1 B" stops at the
        // B, position 7.
        if (pos_ < text_.size()) Malformed("unexpected '" + EchoedValue(text_.substr(pos_, 1)) + "'", pos_);
        return root;
    }

private:
    void SkipBlanks() {
        while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) <= ' ') ++pos_;
    }

    // The keyword `word` when it stands here as a whole name.
    bool Keyword(std::string_view word) {
        SkipBlanks();
        if (text_.size() - pos_ < word.size() || !SameText(text_.substr(pos_, word.size()), word)) return false;
        const size_t end = pos_ + word.size();
        // Without this test a name such as "order" would be read as the keyword "or" followed by
        // "der".
        if (end < text_.size() && IsIdentifierPart(static_cast<unsigned char>(text_[end]))) return false;
        pos_ = end;
        return true;
    }

    std::unique_ptr<TNode> Join(TNode::Kind kind, std::unique_ptr<TNode> left, std::unique_ptr<TNode> right) {
        auto node = std::make_unique<TNode>();
        node->NodeKind = kind;
        node->Left = std::move(left);
        node->Right = std::move(right);
        return node;
    }

    // And is called for each operand, so "and" binds tighter: "A = 1 or B = 2 and C = 3" means A =
    // 1 or (B = 2 and C = 3). Equal operators group from the left.
    std::unique_ptr<TNode> Or() {
        auto left = And();
        while (Keyword("or")) left = Join(TNode::Kind::Or, std::move(left), And());
        return left;
    }

    std::unique_ptr<TNode> And() {
        auto left = Factor();
        while (Keyword("and")) left = Join(TNode::Kind::And, std::move(left), Factor());
        return left;
    }

    std::unique_ptr<TNode> Factor() {
        SkipBlanks();
        if (pos_ < text_.size() && text_[pos_] == '(') {
            // Counts the parentheses open at this moment, not their total: "(A = 1) and (B = 2)"
            // never goes above 1.
            if (++depth_ > kMaxDepth) Malformed("parentheses nested too deep", pos_);
            ++pos_;
            auto inner = Or();
            --depth_;
            SkipBlanks();
            if (pos_ >= text_.size() || text_[pos_] != ')') Malformed("')' expected", pos_);
            ++pos_;
            return inner;
        }
        return Comparison();
    }

    std::unique_ptr<TNode> Comparison() {
        SkipBlanks();
        const size_t nameAt = pos_;
        if (++comparisons_ > kMaxComparisons) Malformed("too many comparisons", pos_);
        if (pos_ >= text_.size() || !IsIdentifierStart(static_cast<unsigned char>(text_[pos_])))
            Malformed("field name expected", pos_);
        while (pos_ < text_.size() && IsIdentifierPart(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        const std::string_view name = text_.substr(nameAt, pos_ - nameAt);
        const TQzmField* field = nullptr;
        for (const auto& f : fields_)
            if (SameText(f->FieldName(), name)) field = f.get();
        if (!field) QzmFieldNotFound(name);
        // A lookup field has no slot in the row, so Evaluate would have nothing to read.
        if (field->Slot() < 0) Malformed("lookup field '" + EchoedValue(name) + "' cannot be filtered", nameAt);

        auto node = std::make_unique<TNode>();
        node->Slot = field->Slot();
        node->Op = Operator();
        node->Literal = Literal(*field);
        return node;
    }

    TOp Operator() {
        SkipBlanks();
        const std::string_view rest = text_.substr(pos_);
        const auto take = [this](size_t n, TOp op) {
            pos_ += n;
            return op;
        };
        // The two-character operators come first; otherwise "<=" would be taken as "<" and leave
        // the "=" to the literal.
        if (rest.starts_with("<>")) return take(2, TOp::Ne);
        if (rest.starts_with("<=")) return take(2, TOp::Le);
        if (rest.starts_with(">=")) return take(2, TOp::Ge);
        if (rest.starts_with("=")) return take(1, TOp::Eq);
        if (rest.starts_with("<")) return take(1, TOp::Lt);
        if (rest.starts_with(">")) return take(1, TOp::Gt);
        Malformed("operator expected", pos_);
    }

    // Quoted values go through the same conversion as a field write. Hence '' is an empty text for
    // a text field but null for a number field, where the comparison then matches no row.
    TQzmStored Literal(const TQzmField& field) {
        SkipBlanks();
        const size_t at = pos_;
        if (pos_ < text_.size() && text_[pos_] == '\'') {
            std::string value;
            ++pos_;
            for (;;) {
                if (pos_ >= text_.size()) Malformed("closing quote expected", at);
                if (text_[pos_] == '\'') {
                    // A doubled quote stands for one quote inside the value: 'it''s' gives it's.
                    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
                        value += '\'';
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    break;
                }
                value += text_[pos_++];
            }
            return Converted(field, at, [&] { return QzmStoredFromString(field.DataType(), field.FieldName(), value); });
        }
        // Signs are accepted anywhere, so -5 and 1E-3 stay one word. There is no arithmetic: 1-2
        // goes to the conversion as a single word.
        while (pos_ < text_.size() && (IsIdentifierPart(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '-' ||
                                       text_[pos_] == '+'))
            ++pos_;
        const std::string word(text_.substr(at, pos_ - at));
        if (word.empty()) Malformed("value expected", at);
        // The bare word is the value itself, and null is no keyword: for a text field it is just
        // those four letters.
        if (IsTextFieldType(field.DataType())) return word;
        if (field.DataType() == ftBoolean)
            return Converted(field, at, [&] { return QzmStoredFromString(ftBoolean, field.FieldName(), word); });
        // Unquoted numbers are written with "." whatever the user's settings.
        return Converted(field, at, [&]() -> TQzmStored {
            // No range check is made here: for an ftSmallint field a bare 40000 simply equals no
            // row, while a quoted '40000' raises. The integer may meet a float or date field,
            // which QzmCompareStored compares by value.
            int64_t whole = 0;
            if (TryStrToInt64(word, whole) && word.find_first_of("$xX") == std::string::npos) return whole;
            return StrToFloat(word, TFormatSettings{});
        });
    }

    template <typename F>
    TQzmStored Converted(const TQzmField& field, size_t at, F convert) {
        // Restates a conversion error with the field and the literal's position in the filter
        // text.
        try {
            return convert();
        } catch (const Exception& e) {
            Malformed(e.Message + " (field '" + EchoedValue(field.FieldName()) + "')", at);
        }
    }

    std::string_view text_;
    const std::vector<std::unique_ptr<TQzmField>>& fields_;
    size_t pos_ = 0;
    int depth_ = 0;
    int comparisons_ = 0;
    // Bounds that keep the recursive parse and evaluation far from the stack's end.
    static constexpr int kMaxDepth = 200;
    // A flat chain of "and" or "or" adds one level on the left per comparison, so Evaluate
    // recurses as deep as the chain is long, even without parentheses.
    static constexpr int kMaxComparisons = 10000;
};

bool Evaluate(const TNode& node, const std::vector<TQzmStored>& row) {
    switch (node.NodeKind) {
    case TNode::Kind::And: return Evaluate(*node.Left, row) && Evaluate(*node.Right, row);
    case TNode::Kind::Or: return Evaluate(*node.Left, row) || Evaluate(*node.Right, row);
    case TNode::Kind::Compare: break;
    }
    const TQzmStored& value = row[static_cast<size_t>(node.Slot)];
    // Null matches no operator, not even "<>": a row whose A is null is left out by both A = 5 and
    // A <> 5.
    if (std::holds_alternative<std::monostate>(value) || std::holds_alternative<std::monostate>(node.Literal))
        return false;
    const int c = QzmCompareStored(value, node.Literal);
    switch (node.Op) {
    case TOp::Eq: return c == 0;
    case TOp::Ne: return c != 0;
    case TOp::Lt: return c < 0;
    case TOp::Le: return c <= 0;
    case TOp::Gt: return c > 0;
    case TOp::Ge: return c >= 0;
    }
    return false;
}

} // namespace

TQzmFilter::TQzmFilter(std::string_view text, const std::vector<std::unique_ptr<TQzmField>>& fields) {
    // A blank text leaves the tree empty, and Matches then accepts every row.
    if (!Trim(text).empty()) root_ = TParser(text, fields).Parse();
}

// Destroying or moving the tree needs the full TNode type, so these members are defined here,
// below it.
TQzmFilter::~TQzmFilter() = default;
TQzmFilter::TQzmFilter(TQzmFilter&&) noexcept = default;
TQzmFilter& TQzmFilter::operator=(TQzmFilter&&) noexcept = default;

bool TQzmFilter::Matches(const std::vector<TQzmStored>& row) const { return !root_ || Evaluate(*root_, row); }

} // namespace vistrel

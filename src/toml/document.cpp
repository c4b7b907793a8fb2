// Reading a document: the views over its index.

#include "toml/document.h"

#include "toml/impl.h"
#include "toml/values.h"
#include "util/json_fields.h"

namespace hl::toml {

// The empty document is a parse of the empty string, so it has a root node 0 like any parsed one.
Document::Document() : impl_(parse_impl(std::string())) {}

Document Document::parse(std::string_view text) { return Document(parse_impl(std::string(text))); }

Document Document::parse(std::string&& text) { return Document(parse_impl(std::move(text))); }

const std::string& Document::text() const { return impl_->text; }

// Node 0 is always the root. The Item shares impl_, so it keeps showing this version even after an
// edit gives the document a new impl_.
Item Document::root() const { return Item(impl_, 0); }

// A default Item has no impl_, so each accessor checks it first and gives Absent, empty or
// nothing.
Kind Item::kind() const { return impl_ ? impl_->nodes[node_].kind : Kind::Absent; }

TableForm Item::form() const {
    if (!impl_ || impl_->nodes[node_].kind != Kind::Table) return TableForm::None;
    return impl_->nodes[node_].form;
}

bool Item::is_table() const {
    TableForm f = form();
    return f == TableForm::Root || f == TableForm::Header || f == TableForm::Implicit || f == TableForm::Dotted;
}

std::string_view Item::key() const { return impl_ ? impl_->name(node_) : std::string_view(); }

std::string_view Item::key_text() const { return impl_ ? impl_->slice(impl_->nodes[node_].key_text) : std::string_view(); }

std::string_view Item::source() const { return impl_ ? impl_->slice(impl_->nodes[node_].source) : std::string_view(); }

std::string_view Item::trailing() const { return impl_ ? impl_->slice(impl_->trailing(node_)) : std::string_view(); }

std::optional<std::string> Item::string() const {
    if (!impl_ || kind() != Kind::String) return std::nullopt;
    return decode_string(source());
}

std::optional<std::int64_t> Item::integer() const {
    if (!impl_ || kind() != Kind::Integer) return std::nullopt;
    return integer_value(source());
}

std::optional<double> Item::floating() const {
    if (!impl_ || kind() != Kind::Float) return std::nullopt;
    return float_value(source());
}

std::optional<bool> Item::boolean() const {
    if (!impl_ || kind() != Kind::Boolean) return std::nullopt;
    // Only the exact text "true" reads as true; any other Boolean source reads false.
    return source() == "true";
}

Item Item::get(std::string_view key) const {
    if (!impl_) return {};
    Kind k = kind();
    if (k != Kind::Table && k != Kind::InlineTable) return {};
    std::uint32_t child = impl_->find(node_, key);
    return child == npos ? Item() : Item(impl_, child);
}

std::optional<std::string> Item::string_member(std::string_view key) const { return get(key).string(); }

Item::Children Item::children() const {
    std::uint32_t first = impl_ ? impl_->first_child(node_) : npos;
    // With no first child, begin is a default Iterator, which equals end.
    if (first == npos) return Children(Iterator());
    return Children(Iterator(impl_, first));
}

std::size_t Item::size() const { return impl_ ? impl_->nodes[node_].child_count : 0; }

// At the last child the iterator drops its impl_ and resets node_ to 0. Because equality compares
// only node_, it then equals the default end iterator.
Item::Iterator& Item::Iterator::operator++() {
    node_ = impl_->next_child(node_);
    if (node_ == npos) {
        impl_.reset();
        node_ = 0;
    }
    return *this;
}

}  // namespace hl::toml

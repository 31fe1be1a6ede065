/*
 * Reads a binary form description onto a root object that already exists: the signature, the
 * root's prefix and names, the root's properties, then one record per child component, nested to
 * any depth up to kMaxNestingDepth. DescriptionLoader drives a FormStreamDecoder and resolves each
 * property name through the classes' reflection tables; dotted names walk sub-objects. References
 * to components by name are kept as fixups and set only once the whole description has been read.
 * Components are gathered in a caller-owned list, which LoadComponentResources shares across every
 * description of the class chain before it sends Loaded to each. PrescanRootProperties reads only
 * the root's own entries and sets nothing on any object.
 */
#include "FormLoader.h"

#include <algorithm>
#include <bit>

#include "FormStream.h"
#include "base/Exceptions.h"
#include "toolkit/core/Resources.h"

namespace velmora {

namespace {

// Shared by InvalidValue and ResolveFixups, so an unresolved component name reports the same text
// as any other bad value.
const char* const kInvalidValue = "Invalid property value";

[[noreturn]] void InvalidValue() { throw EReadError(kInvalidValue); }

// vaInt64 is left out, so an Integer property accepts only the 1-, 2- and 4-byte encodings; Int64
// properties go through ReadInteger, which also takes vaInt64.
bool IsSmallInteger(ValueType t) {
    return t == ValueType::vaInt8 || t == ValueType::vaInt16 || t == ValueType::vaInt32;
}

// Accepts a class that inherits from Component, or one where this class or any ancestor has the
// isComponent flag set.
bool IsComponentClass(const ClassInfo& cls) {
    if (cls.InheritsFrom(Component::StaticClassInfo())) return true;
    for (const ClassInfo* c = &cls; c; c = c->parent)
        if (c->isComponent) return true;
    return false;
}

// The name used in error messages for an object whose property failed.
std::string ContextName(const Persistent& object) {
    // Unnamed components and non-components, such as collection items, fall back to the class
    // name.
    if (auto* component = dynamic_cast<const Component*>(&object); component && !component->Name().empty())
        return component->Name();
    return std::string(object.GetClassInfo().name);
}

// Reads one description onto a root component. Also serves as the value
// source that defined properties take their values from.
class DescriptionLoader final : public IValueSource {
public:
    // loaded belongs to the caller and may already hold components from earlier descriptions of
    // the same root; AddLoaded keeps each one in it only once.
    DescriptionLoader(std::span<const std::uint8_t> data, Component& root, std::vector<Component*>& loaded)
        : in_(data), root_(root), loaded_(loaded) {}

    void ReadRoot();

    // Each IValueSource read takes the type tag first and then its payload, and throws "Invalid
    // property value" when the tag does not fit. Defined properties call these through
    // ReadDefinedProperty.
    std::int64_t ReadInteger() override {
        ValueType t = in_.ReadValueType();
        if (!IsIntegerValueType(t)) InvalidValue();
        return in_.ReadIntegerPayload(t);
    }

    // Takes extended, double or any integer encoding; for example vaInt8 holding 3 gives 3.0.
    // vaSingle is refused here.
    double ReadFloat() override {
        ValueType t = in_.ReadValueType();
        if (t == ValueType::vaExtended) return ExtendedToDouble(in_.ReadExtendedPayload());
        if (t == ValueType::vaDouble) return std::bit_cast<double>(in_.ReadUInt64());
        if (IsIntegerValueType(t)) return static_cast<double>(in_.ReadIntegerPayload(t));
        InvalidValue();
    }

    // Takes a single or any integer encoding; double and extended values are refused, so no value
    // is narrowed.
    float ReadSingle() override {
        ValueType t = in_.ReadValueType();
        if (t == ValueType::vaSingle) return std::bit_cast<float>(in_.ReadUInt32());
        if (IsIntegerValueType(t)) return static_cast<float>(in_.ReadIntegerPayload(t));
        InvalidValue();
    }

    // Any of the four string encodings is accepted; ReadStringPayload turns each one into UTF-8.
    std::string ReadString() override {
        ValueType t = in_.ReadValueType();
        if (!IsStringValueType(t)) InvalidValue();
        return in_.ReadStringPayload(t);
    }

    bool ReadBoolean() override {
        ValueType t = in_.ReadValueType();
        if (t == ValueType::vaTrue) return true;
        if (t == ValueType::vaFalse) return false;
        InvalidValue();
    }

    // A defined property that reads a list must open it here and close it with ReadListEnd.
    void ReadListBegin() override {
        if (in_.ReadValueType() != ValueType::vaList) InvalidValue();
    }

    bool EndOfList() override { return in_.EndOfList(); }

    // When the defined property stopped before the end mark, the leftover values are read past and
    // the read then fails.
    void ReadListEnd() override {
        if (in_.EndOfList()) return;
        // Consume the rest of the list so the failure leaves the stream at a
        // value boundary.
        while (!in_.EndOfList()) in_.SkipValue();
        InvalidValue();
    }

    void SkipValue() override { in_.SkipValue(); }

private:
    // context and path are kept so that an unresolved name produces the same "Error reading"
    // message that ReadProperty builds.
    struct Fixup {
        Persistent* instance;
        const PropertyInfo* property;
        std::string target;
        std::string context;
        std::string path;
    };

    void SetRootName(const std::string& stored);
    void ReadComponent(Component* parent, int depth);
    void ReadProperty(Persistent& instance, const std::string& context, int depth);
    void ReadPropertyPath(Persistent& instance, const std::string& path, const std::string& context, int depth);
    void ReadPropertyValue(Persistent& instance, const PropertyInfo& property, const std::string& context,
                           const std::string& path, int depth);
    void ReadObjectValue(Persistent& instance, const PropertyInfo& property, const std::string& context,
                         const std::string& path, int depth);
    void ReadCollection(Collection& collection, int depth);
    void ResolveFixups();
    void AddLoaded(Component* component) {
        if (std::find(loaded_.begin(), loaded_.end(), component) == loaded_.end()) loaded_.push_back(component);
    }

    FormStreamDecoder in_;
    Component& root_;
    std::vector<Component*>& loaded_;
    std::vector<Fixup> fixups_;
    // The error that already carries its "Error reading" context; rethrowing
    // keeps the same object, so outer entries recognise it and leave it be.
    const Exception* wrapped_ = nullptr;
};

// The order is fixed: signature, prefix, class name, object name, then the root's property list,
// then the list of child records, each list ending at a zero byte. Fixups are resolved only after
// every child has been read, so a property may name a component whose record comes later. The
// loader clears csReading on both success and failure; it never clears csLoading.
void DescriptionLoader::ReadRoot() {
    in_.ReadSignature();
    ObjectPrefix prefix = in_.ReadPrefix();
    in_.ReadShortString();  // the root object exists already; its class is the caller's
    std::string name = in_.ReadShortString();
    SetRootName(name);
    if (prefix.flags & ffInline) root_.SetInline();
    root_.SetLoading();
    root_.SetReading(true);
    // The root goes into loaded before any child, so it is the first to receive Loaded.
    AddLoaded(&root_);
    try {
        while (!in_.EndOfList()) ReadProperty(root_, ContextName(root_), 0);
        while (!in_.EndOfList()) ReadComponent(&root_, 1);
        ResolveFixups();
    } catch (...) {
        root_.SetReading(false);
        throw;
    }
    root_.SetReading(false);
}

// Tries the stored name, then stored_1, stored_2 and so on until no other component of the owner
// answers to it; for example, with "Main" already taken the root becomes "Main_1". An empty stored
// name is set as it is, without searching.
void DescriptionLoader::SetRootName(const std::string& stored) {
    Component* owner = root_.Owner();
    auto taken = [&](const std::string& candidate) {
        Component* other = owner ? owner->FindComponent(candidate) : nullptr;
        return other != nullptr && other != &root_;
    };
    std::string name = stored;
    for (int i = 1; !stored.empty() && taken(name); ++i) name = stored + "_" + std::to_string(i);
    root_.SetName(name);
}

// An inherited record points at a component that an earlier description of the class chain has
// already created; it is looked up by name among root's components and keeps its name and its own
// parent. Any other record creates a new component from the class found for its class name.
void DescriptionLoader::ReadComponent(Component* parent, int depth) {
    if (depth > kMaxNestingDepth) throw EReadError("Invalid stream format");
    ObjectPrefix prefix = in_.ReadPrefix();
    std::string className = in_.ReadShortString();
    std::string name = in_.ReadShortString();
    const bool inherited = (prefix.flags & ffInherited) != 0;

    Component* component = nullptr;
    bool created = false;
    // Remembers how long loaded was, so a failure can drop any children of this record added after
    // it.
    const std::size_t loadedMark = loaded_.size();
    try {
        if (inherited) {
            component = root_.FindComponent(name);
            if (!component) throw EReadError(FormatMessage("Ancestor for '%s' not found", {name}));
            if (Component* ownParent = component->GetParentComponent()) parent = ownParent;
        } else {
            const ClassInfo* cls = FindComponentClass(root_.GetClassInfo(), className);
            if (!cls || !cls->factory || !IsComponentClass(*cls))
                throw EClassNotFound(FormatMessage("Class %s not found", {className}));
            // Root is always the owner, however deep the record lies; the nesting is expressed
            // only through SetParentComponent.
            component = cls->factory(&root_);
            if (!component) throw EClassNotFound(FormatMessage("Class %s not found", {className}));
            created = true;
        }
        if (prefix.flags & ffInline) component->SetInline();
        component->SetLoading();
        if (!inherited) {
            // The parent is set before the name, and only for new components; inherited ones keep
            // the parent and name they already have.
            component->SetParentComponent(parent);
            component->SetName(name);
        }
        component->SetReading(true);
        // Computed after SetName, so property errors name the component rather than its class.
        const std::string context = ContextName(*component);
        while (!in_.EndOfList()) ReadProperty(*component, context, depth);
        while (!in_.EndOfList()) ReadComponent(component, depth + 1);
        component->SetReading(false);
        // The child position is applied only after all nested children have been read.
        if (prefix.flags & ffChildPos) component->SetChildOrder(static_cast<int>(prefix.childPos));
        // Added after its children, so each component comes after everything nested under it; for
        // example, with root R, child A and grandchild B, the list is R, B, A.
        AddLoaded(component);
    } catch (...) {
        // Children read before the failure may go with the component; none of
        // them may stay in the list of pending notifications.
        loaded_.resize(std::min(loaded_.size(), loadedMark));
        // Only a component created here is deleted; an inherited one belongs to an earlier
        // description and is merely taken out of the reading state.
        if (created)
            delete component;
        else if (component)
            component->SetReading(false);
        throw;
    }
}

// The property name is read before the value, so if the value fails the stream has already passed
// the name. The first ReadProperty that sees an exception adds "Error reading <context>.<path>: "
// to its message and records the object in wrapped_. When ReadProperty calls are nested, as for
// collection items, the outer ones rethrow that same object unchanged, so the innermost name is
// the one reported.
void DescriptionLoader::ReadProperty(Persistent& instance, const std::string& context, int depth) {
    std::string path = in_.ReadShortString();
    try {
        ReadPropertyPath(instance, path, context, depth);
    } catch (Exception& e) {
        if (wrapped_ != &e) {
            e.SetMessage(FormatMessage("Error reading %s%s%s: %s", {context, ".", path, e.Message()}));
            wrapped_ = &e;
        }
        throw;
    }
}

// Walks a dotted path such as "Font.Size": every segment before the last must be an Object
// property whose getter returns a non-null object, and the last segment is then looked up on that
// object's class. A name that is not published may still be taken by the object as a defined
// property. If it is not, the value is skipped and the read fails.
void DescriptionLoader::ReadPropertyPath(Persistent& instance, const std::string& path, const std::string& context,
                                         int depth) {
    Persistent* object = &instance;
    std::size_t start = 0;
    for (std::size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', start)) {
        std::string_view segment(path.data() + start, dot - start);
        const PropertyInfo* property = object->GetClassInfo().FindProperty(segment);
        if (!property) {
            // Not published: the object may answer the whole dotted name itself.
            if (object->GetClassInfo().ReadDefinedProperty(*object, path, *this)) return;
            in_.SkipValue();
            throw EPropertyError(FormatMessage("Property %s does not exist", {path}));
        }
        Persistent* sub = nullptr;
        if (property->kind == PropertyKind::Object && property->getObject) sub = property->getObject(*object);
        if (!sub) {
            in_.SkipValue();
            throw EPropertyError("Invalid property path");
        }
        object = sub;
        start = dot + 1;
    }
    std::string last = path.substr(start);
    if (const PropertyInfo* property = object->GetClassInfo().FindProperty(last)) {
        ReadPropertyValue(*object, *property, context, path, depth);
        return;
    }
    if (object->GetClassInfo().ReadDefinedProperty(*object, last, *this)) return;
    in_.SkipValue();
    throw EPropertyError(FormatMessage("Property %s does not exist", {last}));
}

void DescriptionLoader::ReadPropertyValue(Persistent& instance, const PropertyInfo& property,
                                          const std::string& context, const std::string& path, int depth) {
    // Throws before the value is read, so the stream is left at the value's type tag.
    if (!property.HasSetter()) throw EPropertyError("Property is read-only");
    switch (property.kind) {
    // Takes a small integer, or an identifier looked up in the property's enumInfo.
    case PropertyKind::Integer: {
        ValueType t = in_.ReadValueType();
        if (IsSmallInteger(t)) {
            property.setOrdinal(instance, in_.ReadIntegerPayload(t));
        } else if (t == ValueType::vaIdent && property.enumInfo) {
            int value = property.enumInfo->Find(in_.ReadShortString());
            if (value < 0) InvalidValue();
            property.setOrdinal(instance, value);
        } else {
            InvalidValue();
        }
        return;
    }
    case PropertyKind::Int64: property.setOrdinal(instance, ReadInteger()); return;
    case PropertyKind::Float: property.setFloat(instance, ReadFloat()); return;
    // The tags for boolean, nil and null are looked up by name in enumInfo like any identifier, so
    // an enumeration with a "True" element accepts vaTrue.
    case PropertyKind::Enum: {
        std::string name;
        switch (in_.ReadValueType()) {
        case ValueType::vaIdent: name = in_.ReadShortString(); break;
        case ValueType::vaFalse: name = "False"; break;
        case ValueType::vaTrue: name = "True"; break;
        case ValueType::vaNil: name = "nil"; break;
        case ValueType::vaNull: name = "Null"; break;
        default: InvalidValue();
        }
        int value = property.enumInfo ? property.enumInfo->Find(name) : -1;
        if (value < 0) InvalidValue();
        property.setOrdinal(instance, value);
        return;
    }
    // Element names are read until one is empty, and each name's ordinal sets that bit; for
    // example, elements with ordinals 0 and 2 give mask 5. An ordinal of 64 or more cannot fit in
    // the mask and is refused.
    case PropertyKind::Set: {
        if (in_.ReadValueType() != ValueType::vaSet || !property.enumInfo) InvalidValue();
        std::uint64_t mask = 0;
        for (std::string element = in_.ReadShortString(); !element.empty(); element = in_.ReadShortString()) {
            int ordinal = property.enumInfo->Find(element);
            if (ordinal < 0 || ordinal >= 64) InvalidValue();
            mask |= std::uint64_t{1} << ordinal;
        }
        property.setOrdinal(instance, static_cast<std::int64_t>(mask));
        return;
    }
    case PropertyKind::String: property.setString(instance, ReadString()); return;
    case PropertyKind::Object:
    case PropertyKind::Component: ReadObjectValue(instance, property, context, path, depth); return;
    // vaNil clears the handler. An identifier must name a method of the root's class, whatever
    // object owns the event; the stored callable keeps the root and the method and passes the
    // sender along when it is called.
    case PropertyKind::Event: {
        ValueType t = in_.ReadValueType();
        if (t == ValueType::vaNil) {
            property.setEvent(instance, NotifyEvent{});
            return;
        }
        if (t != ValueType::vaIdent) InvalidValue();
        const MethodInfo* method = root_.GetClassInfo().FindMethod(in_.ReadShortString());
        if (!method) InvalidValue();
        Component* receiver = &root_;
        property.setEvent(instance, [receiver, method](Component* sender) { method->invoke(*receiver, sender); });
        return;
    }
    }
    InvalidValue();
}

// vaNil sets null at once; an identifier is deferred to ResolveFixups. A collection value fills
// the collection that the property's getter returns, and the property itself is never assigned.
void DescriptionLoader::ReadObjectValue(Persistent& instance, const PropertyInfo& property,
                                        const std::string& context, const std::string& path, int depth) {
    switch (in_.ReadValueType()) {
    case ValueType::vaNil:
        if (!property.setComponent) InvalidValue();
        property.setComponent(instance, nullptr);
        return;
    case ValueType::vaIdent: {
        std::string target = in_.ReadShortString();
        if (!property.setComponent) InvalidValue();
        // The named component may come later in the description.
        fixups_.push_back({&instance, &property, std::move(target), context, path});
        return;
    }
    case ValueType::vaCollection: {
        Persistent* held = property.getObject ? property.getObject(instance) : nullptr;
        auto* collection = dynamic_cast<Collection*>(held);
        if (!collection) InvalidValue();
        ReadCollection(*collection, depth + 1);
        return;
    }
    default: InvalidValue();
    }
}

// BeginUpdate and EndUpdate are paired on both the normal and the exception path, so the
// collection's update count always returns to where it was. Existing items are removed only when
// at least one item record follows; an empty collection value leaves them as they were.
void DescriptionLoader::ReadCollection(Collection& collection, int depth) {
    if (depth > kMaxNestingDepth) throw EReadError("Invalid stream format");
    collection.BeginUpdate();
    try {
        if (in_.PeekByte() != 0) collection.Clear();
        while (!in_.EndOfList()) {
            ValueType t = in_.ReadValueType();
            if (IsSmallInteger(t)) {
                in_.ReadIntegerPayload(t);  // the item's order index carries no meaning here
                t = in_.ReadValueType();
            }
            if (t != ValueType::vaList) InvalidValue();
            // The item is added before its properties are read, so a failure leaves the partly
            // read item in the collection.
            CollectionItem& item = collection.Add();
            const std::string context = ContextName(item);
            while (!in_.EndOfList()) ReadProperty(item, context, depth);
        }
    } catch (...) {
        collection.EndUpdate();
        throw;
    }
    collection.EndUpdate();
}

// The root's own name is checked first, with case ignored, and then the components root owns.
// Fixups that come before a failing one have already been applied; the list is cleared only when
// every fixup succeeds.
void DescriptionLoader::ResolveFixups() {
    for (const Fixup& fixup : fixups_) {
        Component* target = nullptr;
        if (!root_.Name().empty() && SameText(fixup.target, root_.Name()))
            target = &root_;
        else
            target = root_.FindComponent(fixup.target);
        if (!target)
            throw EReadError(FormatMessage("Error reading %s%s%s: %s", {fixup.context, ".", fixup.path, kInvalidValue}));
        fixup.property->setComponent(*fixup.instance, target);
    }
    fixups_.clear();
}

void ReadResourceIfPresent(std::string_view name, Component& root, std::vector<Component*>& loaded, bool& found) {
    auto data = FindResource(name, &found);
    if (found) LoadComponentFromBytes(data, root, loaded);
}

// Skips the signature, prefix, class name and object name, then walks only the root's property
// list; child records are never reached. Only integer, identifier and boolean values of the wanted
// names are recorded, and all others are skipped. The map key uses the caller's spelling from
// names, so a later description overwrites an earlier entry whatever case it uses.
void PrescanOne(std::span<const std::uint8_t> data, const std::vector<std::string>& names,
                std::map<std::string, std::string>& values) {
    FormStreamDecoder in(data);
    try {
        in.ReadSignature();
        in.ReadPrefix();
        in.ReadShortString();
        in.ReadShortString();
        while (!in.EndOfList()) {
            std::string path = in.ReadShortString();
            auto wanted = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, path); });
            ValueType t = in.PeekValueType();
            if (wanted == names.end() || !(IsIntegerValueType(t) || t == ValueType::vaIdent ||
                                           t == ValueType::vaFalse || t == ValueType::vaTrue)) {
                in.SkipValue();
                continue;
            }
            in.ReadValueType();
            if (t == ValueType::vaIdent)
                values[*wanted] = in.ReadShortString();
            else if (t == ValueType::vaFalse || t == ValueType::vaTrue)
                values[*wanted] = t == ValueType::vaTrue ? "True" : "False";
            else
                values[*wanted] = std::to_string(in.ReadIntegerPayload(t));
        }
    } catch (const EReadError&) {
        // A damaged description is reported by the full read that follows;
        // the pre-scan keeps what it found before the damage.
    }
}

}  // namespace

// For example, if A derives from B and B derives from C, then cls A with baseExclusive C gives [B,
// A]. When baseExclusive is not an ancestor of cls, the chain runs to the top of the hierarchy.
std::vector<const ClassInfo*> DescriptionClassChain(const ClassInfo& cls, const ClassInfo& baseExclusive) {
    std::vector<const ClassInfo*> chain;
    for (const ClassInfo* c = &cls; c && c != &baseExclusive; c = c->parent) chain.push_back(c);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

std::vector<std::string> MatchingDeviceNames() { return {}; }

// The first field whose class name matches wins, with fields of the root's own class searched
// before those of its ancestors.
const ClassInfo* FindComponentClass(const ClassInfo& rootClass, std::string_view className) {
    for (const ClassInfo* c = &rootClass; c; c = c->parent)
        for (const FieldInfo& field : c->fields)
            if (field.fieldClass && SameText(field.fieldClass->name, className)) return field.fieldClass;
    return ClassRegistry::Find(className);
}

void LoadComponentFromBytes(std::span<const std::uint8_t> data, Component& root, std::vector<Component*>& loaded) {
    DescriptionLoader loader(data, root, loaded);
    loader.ReadRoot();
}

// Every description in the chain is read onto the same root and shares one loaded list, so an
// inherited record in a descendant's description finds the component that an ancestor's
// description created. Loaded is sent only after all reads succeed; an exception skips every
// notification.
void LoadComponentResources(Component& root, const ClassInfo& baseExclusive) {
    std::vector<Component*> loaded;
    bool any = false;
    for (const ClassInfo* cls : DescriptionClassChain(root.GetClassInfo(), baseExclusive)) {
        bool found = false;
        ReadResourceIfPresent(cls->name, root, loaded, found);
        any = any || found;
    }
    if (!any)
        throw EResourceNotFound(FormatMessage("Resource %s not found", {std::string(root.GetClassInfo().name)}));
    // Only the first device resource that exists is read.
    for (const std::string& device : MatchingDeviceNames()) {
        bool found = false;
        ReadResourceIfPresent(std::string(root.GetClassInfo().name) + "_" + device, root, loaded, found);
        if (found) break;
    }
    for (Component* component : loaded) component->Loaded();
}

// Returns an empty map when no description exists for the chain, instead of throwing; device
// resources are looked at only when some description was found.
std::map<std::string, std::string> PrescanRootProperties(const ClassInfo& rootClass, const ClassInfo& baseExclusive,
                                                         const std::vector<std::string>& names) {
    std::map<std::string, std::string> values;
    bool any = false;
    for (const ClassInfo* cls : DescriptionClassChain(rootClass, baseExclusive)) {
        bool found = false;
        auto data = FindResource(cls->name, &found);
        if (found) PrescanOne(data, names, values);
        any = any || found;
    }
    if (any) {
        for (const std::string& device : MatchingDeviceNames()) {
            bool found = false;
            auto data = FindResource(std::string(rootClass.name) + "_" + device, &found);
            if (found) {
                PrescanOne(data, names, values);
                break;
            }
        }
    }
    return values;
}

}  // namespace velmora

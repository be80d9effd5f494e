// A validator for the part of JSON Schema that docs/qc.schema.json uses:
// type (one or a list), enum, minimum, required, properties,
// additionalProperties (false or a schema), items and $ref to "#/$defs/...".
// A keyword outside that part is reported as a problem, so that the schema
// cannot say more than this validator checks.
#ifndef KELDARO_JSON_SCHEMA_H
#define KELDARO_JSON_SCHEMA_H

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace e2e {

// Walks a JSON value and its schema together and collects each departure as a line of text instead
// of stopping at the first. problems() empties the list and starts check() at the root; check()
// handles one schema node and calls itself for references and array items, and checkObject() leads
// back to it for members. The path grows on the way down and opens each message. The list is
// shared by all these calls, so one validator serves one value at a time.
class SchemaValidator {
 public:
  explicit SchemaValidator(nlohmann::json schema) : root_(std::move(schema)) {}

  // Every way value departs from the schema, each with its JSON pointer.
  std::vector<std::string> problems(const nlohmann::json& value) {
    // Cleared first, so the validator can be used again. An empty result means that nothing was
    // found; messages about the root value start with a bare colon.
    problems_.clear();
    check(root_, value, "");
    return problems_;
  }

 private:
  static bool hasType(const nlohmann::json& value, const std::string& type) {
    if (type == "object") return value.is_object();
    if (type == "array") return value.is_array();
    if (type == "string") return value.is_string();
    if (type == "boolean") return value.is_boolean();
    if (type == "null") return value.is_null();
    // Goes by how the number is stored: 3 is an integer, 3.0 is not, and both pass as "number".
    if (type == "integer") return value.is_number_integer();
    if (type == "number") return value.is_number();
    // An unknown type name matches nothing, so check() reports the value.
    return false;
  }

  void check(const nlohmann::json& schema, const nlohmann::json& value, const std::string& at) {
    static const std::set<std::string> kKnown = {"$schema",
                                                 "title",
                                                 "description",
                                                 "$defs",
                                                 "$ref",
                                                 "type",
                                                 "enum",
                                                 "minimum",
                                                 "required",
                                                 "properties",
                                                 "additionalProperties",
                                                 "items"};
    for (const auto& [key, _] : schema.items()) {
      // Only schema nodes that some value reaches are examined, and a node reached for three array
      // items reports its unknown keyword three times.
      if (kKnown.count(key) == 0) problems_.push_back(at + ": keyword " + key + " is not checked");
    }
    if (schema.contains("$ref")) {
      const std::string ref = schema["$ref"];
      const std::string prefix = "#/$defs/";
      // rfind from position 0 tests only whether ref starts with the prefix.
      if (ref.rfind(prefix, 0) != 0 || !root_["$defs"].contains(ref.substr(prefix.size()))) {
        problems_.push_back(at + ": unresolved $ref " + ref);
        return;
      }
      // No return follows: keywords beside the $ref apply as well.
      check(root_["$defs"][ref.substr(prefix.size())], value, at);
    }
    if (schema.contains("type")) {
      // A single type becomes a list of one, so both spellings share the loop.
      const nlohmann::json types =
          schema["type"].is_array() ? schema["type"] : nlohmann::json::array({schema["type"]});
      bool any = false;
      for (const auto& t : types) any = any || hasType(value, t.get<std::string>());
      if (!any) {
        problems_.push_back(at + ": " + value.dump() + " is not of type " + schema["type"].dump());
        // Stops here, as further checks on a value of the wrong type would only add follow-on
        // messages.
        return;
      }
    }
    if (schema.contains("enum")) {
      bool any = false;
      for (const auto& e : schema["enum"]) any = any || e == value;
      if (!any)
        problems_.push_back(at + ": " + value.dump() + " is not in " + schema["enum"].dump());
    }
    // The bound is inclusive: with a minimum of 0, 0 passes and -1 is reported. Values that are
    // not numbers are passed over.
    if (schema.contains("minimum") && value.is_number() &&
        value.get<double>() < schema["minimum"].get<double>()) {
      problems_.push_back(at + ": " + value.dump() + " is below " + schema["minimum"].dump());
    }
    if (value.is_object()) checkObject(schema, value, at);
    if (value.is_array() && schema.contains("items")) {
      for (size_t k = 0; k < value.size(); ++k) {
        check(schema["items"], value[k], at + "/" + std::to_string(k));
      }
    }
  }

  void checkObject(const nlohmann::json& schema, const nlohmann::json& value,
                   const std::string& at) {
    if (schema.contains("required")) {
      for (const auto& key : schema["required"]) {
        // Only presence counts; a member that is null is not missing.
        if (!value.contains(key.get<std::string>())) {
          problems_.push_back(at + ": " + key.get<std::string>() + " is missing");
        }
      }
    }
    const nlohmann::json properties =
        schema.contains("properties") ? schema["properties"] : nlohmann::json::object();
    for (const auto& [key, member] : value.items()) {
      // additionalProperties applies only to members that properties does not name. Where the
      // schema has neither, the member is accepted.
      if (properties.contains(key)) {
        check(properties[key], member, at + "/" + key);
      } else if (schema.contains("additionalProperties")) {
        const nlohmann::json& extra = schema["additionalProperties"];
        if (extra.is_boolean()) {
          if (!extra.get<bool>()) problems_.push_back(at + ": " + key + " is not in the schema");
        } else {
          check(extra, member, at + "/" + key);
        }
      }
    }
  }

  // Kept whole because every $ref is looked up from the root, however deep the node that holds it.
  nlohmann::json root_;
  std::vector<std::string> problems_;
};

}  // namespace e2e

#endif

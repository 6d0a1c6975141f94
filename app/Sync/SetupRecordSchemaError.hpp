/*
 * An exception that carries both a message for logs and the separate facts behind it, so a handler
 * can branch on the kind without parsing text. Objects are made through the four static functions,
 * each of which fills the strings its kind uses and leaves the others empty. The private
 * constructor then builds the message from those same strings.
 */
#pragma once

#include <stdexcept>
#include <string>

namespace varno {

// Why pulled records do not make a setup. Each case names the record's actual type (or name);
// the message is for logs, the screens make their own text.
class SetupRecordSchemaError : public std::runtime_error {
 public:
  // A new kind needs its own static function and a case in describe, or its message comes out
  // empty.
  enum class Kind { unknownRecordType, malformedRecordName, missingField, malformedField };

  static SetupRecordSchemaError unknownRecordType(std::string recordType) {
    return {Kind::unknownRecordType, std::move(recordType), {}, {}, {}};
  }
  // The type stays empty here, since this error is about the name alone.
  static SetupRecordSchemaError malformedRecordName(std::string recordName) {
    return {Kind::malformedRecordName, {}, std::move(recordName), {}, {}};
  }
  static SetupRecordSchemaError missingField(std::string recordType, std::string field) {
    return {Kind::missingField, std::move(recordType), {}, std::move(field), {}};
  }
  static SetupRecordSchemaError malformedField(std::string recordType, std::string field,
                                               std::string detail) {
    return {Kind::malformedField, std::move(recordType), {}, std::move(field), std::move(detail)};
  }

  Kind kind() const { return kind_; }
  const std::string& recordType() const { return recordType_; }
  const std::string& recordName() const { return recordName_; }
  const std::string& field() const { return field_; }
  const std::string& detail() const { return detail_; }

  // The message is left out because it is derived entirely from these five values.
  bool operator==(const SetupRecordSchemaError& other) const {
    return kind_ == other.kind_ && recordType_ == other.recordType_ &&
           recordName_ == other.recordName_ && field_ == other.field_ && detail_ == other.detail_;
  }

 private:
  // The base class is initialised first, so describe reads the parameters before they are moved
  // into the members. It is static because no member exists yet at that point.
  SetupRecordSchemaError(Kind kind, std::string recordType, std::string recordName,
                         std::string field, std::string detail)
      : std::runtime_error(describe(kind, recordType, recordName, field, detail)),
        kind_(kind),
        recordType_(std::move(recordType)),
        recordName_(std::move(recordName)),
        field_(std::move(field)),
        detail_(std::move(detail)) {}

  // For example, Server, args and "bad JSON" with malformedField give "Server record with a
  // malformed args: bad JSON".
  static std::string describe(Kind kind, const std::string& recordType,
                              const std::string& recordName, const std::string& field,
                              const std::string& detail) {
    switch (kind) {
      case Kind::unknownRecordType:
        return "unknown record type " + recordType;
      case Kind::malformedRecordName:
        return "malformed record name " + recordName;
      case Kind::missingField:
        return recordType + " record without " + field;
      case Kind::malformedField:
        return recordType + " record with a malformed " + field + ": " + detail;
    }
    // Reached only for a value outside the enumeration.
    return {};
  }

  Kind kind_;
  std::string recordType_;
  std::string recordName_;
  std::string field_;
  std::string detail_;
};

}  // namespace varno

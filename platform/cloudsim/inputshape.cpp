/*
 * Checks a request's JSON inputs against a list of paths and forms, in list order, stopping at the
 * first mismatch. check follows each path to a value, hasForm judges that value, and kFormNames
 * words the refusal. The inputs are only read, never converted.
 */
#include "platform/cloudsim/inputshape.h"

#include "platform/cirrolink/json.h"

#include <QJsonArray>
#include <QUuid>

#include <climits>
#include <cmath>

namespace cloudsim {
namespace {

    bool isId(const QJsonValue& value)
    {
        if (!value.isString())
            return false;
        const QString text = value.toString();
        // fromString gives the null id for text that is no guid, and for the null id itself.
        return !QUuid::fromString(text).isNull() || text == QUuid().toString()
            || text == QUuid().toString(QUuid::WithoutBraces);
    }

    bool hasForm(const QJsonValue& value, InputShape::Type type)
    {
        if (value.isUndefined() || value.isNull())
            return true;
        switch (type) {
        case InputShape::Type::Integer: {
            const double number = value.toDouble();
            return value.isDouble() && std::floor(number) == number && number >= INT_MIN && number <= INT_MAX;
        }
        case InputShape::Type::Flag:
            return value.isBool();
        case InputShape::Type::Text:
            return value.isString();
        case InputShape::Type::Id:
            return isId(value);
        case InputShape::Type::Time:
            return value.isString() && velmora::json::fromWireTime(value.toString()).isValid();
        case InputShape::Type::Object:
            return value.isObject();
        case InputShape::Type::IdList: {
            if (!value.isArray())
                return false;
            for (const QJsonValue& element : value.toArray()) {
                // Null elements pass, as a null input does, and an empty array passes too.
                if (!element.isNull() && !isId(element))
                    return false;
            }
            return true;
        }
        }
        return false;
    }

    // In the order of InputShape::Type.
    const char* const kFormNames[] = { "an integer", "true or false", "a string", "a guid", "a date and time",
        "an object", "an array of guids" };

} // namespace

InputShape InputShape::operator+(const InputShape& other) const
{
    InputShape sum = *this;
    // Entries are appended without merging: a path named in both shapes is checked twice and must
    // satisfy both types.
    sum.m_inputs += other.m_inputs;
    return sum;
}

bool InputShape::check(const QJsonObject& inputs, Answer* refusal) const
{
    for (const Input& input : m_inputs) {
        const QStringList keys = input.path.split(QLatin1Char('.'));
        QJsonValue value = inputs;
        for (const QString& key : keys)
            value = value.toObject().value(key);
        if (!hasForm(value, input.type)) {
            *refusal = Answer::refused(400, QStringLiteral("wrong input type"),
                QStringLiteral("%1 must be %2").arg(input.path, QLatin1String(kFormNames[int(input.type)])));
            return false;
        }
    }
    return true;
}

} // namespace cloudsim

#pragma once

#include "platform/cloudsim/answer.h"

#include <QJsonObject>
#include <QString>
#include <QVector>
#include <initializer_list>

namespace cloudsim {

// The JSON forms of the inputs an operation reads. Each value of the web API has one form
// (platform/cirrolink/json.h), and the readers of the shared JSON forms never fail: a value of
// another form reads as the type's empty value (an account id sent as text reads as 0, a guid sent
// as a number as the null id). The emulator refuses such a request with code 400 before its answer
// runs. A missing input or null passes: it is the form of an empty value (an input by null pointer).
class InputShape {
public:
    enum class Type {
        Integer, // a JSON number with an integral value in the range of int
        Flag, // true or false
        Text, // a string
        Id, // a string holding a guid
        Time, // a string holding a date and time
        Object, // an item
        IdList, // an array of guids
    };
    struct Input {
        // The input's key, or "item.key" for a field of the object input "item".
        QString path;
        Type type;
    };

    InputShape() = default;
    InputShape(std::initializer_list<Input> inputs)
        : m_inputs(inputs)
    {
    }
    InputShape operator+(const InputShape& other) const;

    // True when every input named has its form; else false, with the refusal that names the input.
    bool check(const QJsonObject& inputs, Answer* refusal) const;

private:
    QVector<Input> m_inputs;
};

} // namespace cloudsim

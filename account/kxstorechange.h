#pragma once

// Stores value into field and emits the object's change signal with the stored value, only when
// the value differs: the rule of every property setter of the account objects.
template <typename Object, typename T, typename Signal>
void kxStoreChange(Object* object, T& field, const T& value, Signal signal)
{
    if (field == value)
        return;
    field = value;
    emit(object->*signal)(field);
}

#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <map>
#include <vector>

// A control array: elements addressed by index, each a child QObject of the form named after the
// array and carrying its index in the property "index", so ControlExists can enumerate the form.
// Element 0 is the template and is loaded by the form itself.
//
// An unloaded element is kept and handed out by a later load, so a slot that takes one transfer after
// another makes no new objects: it comes back without connections or running work, reset when it has
// a reset(), and otherwise with the settings its last use gave it.
template <class T> class ControlArray final {
public:
    using Factory = std::function<T*(int index)>;

    ControlArray(QObject* form, QString name, Factory factory)
        : m_form(form), m_name(std::move(name)), m_factory(std::move(factory))
    {
    }
    ~ControlArray() = default;
    ControlArray(const ControlArray&) = delete;
    ControlArray& operator=(const ControlArray&) = delete;

    const QString& name() const { return m_name; }

    T* load(int index)
    {
        if (exists(index))
            return m_elements.at(index);
        T* element = takeSpare();
        if (!element) {
            element = m_factory(index);
            element->setParent(m_form);
        }
        element->setObjectName(m_name);
        element->setProperty("index", index);
        m_elements[index] = element;
        return element;
    }

    // Removes element index at once: it no longer exists, its signals are cut and any work it does
    // is abandoned. The object itself stays for a later load, so unloading an element from inside its
    // own signal is safe.
    void unload(int index)
    {
        auto it = m_elements.find(index);
        if (it == m_elements.end())
            return;
        QPointer<T> element = it->second;
        m_elements.erase(it);
        if (!element)
            return;
        element->setObjectName(QString());
        QObject::disconnect(element, nullptr, nullptr, nullptr);
        if constexpr (requires(T * e) { e->abandon(); })
            element->abandon();
        if constexpr (requires(T * e) { e->stop(); })
            element->stop();
        if constexpr (requires(T * e) { e->reset(); })
            element->reset();
        m_spares.push_back(element);
    }

    bool exists(int index) const { return m_elements.find(index) != m_elements.end(); }
    T* at(int index) const
    {
        auto it = m_elements.find(index);
        return it == m_elements.end() ? nullptr : it->second;
    }
    T* operator()(int index) const { return at(index); }
    int count() const { return static_cast<int>(m_elements.size()); }
    // The indexes of the loaded elements, in order.
    std::vector<int> indexes() const
    {
        std::vector<int> loaded;
        loaded.reserve(m_elements.size());
        for (const auto& element : m_elements)
            loaded.push_back(element.first);
        return loaded;
    }
    int ubound() const { return m_elements.empty() ? -1 : m_elements.rbegin()->first; }

private:
    T* takeSpare()
    {
        while (!m_spares.empty()) {
            QPointer<T> spare = m_spares.back();
            m_spares.pop_back();
            if (spare)
                return spare;
        }
        return nullptr;
    }

    QObject* m_form;
    QString m_name;
    Factory m_factory;
    std::map<int, T*> m_elements;
    std::vector<QPointer<T>> m_spares; // unloaded, children of the form still
};

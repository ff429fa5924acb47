#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <map>

// A control array: elements addressed by index, each a child QObject of the form named after the
// array and carrying its index in the property "index", so ControlExists can enumerate the form.
// Element 0 is the template and is loaded by the form itself.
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
        T* element = m_factory(index);
        element->setParent(m_form);
        element->setObjectName(m_name);
        element->setProperty("index", index);
        m_elements[index] = element;
        return element;
    }

    // Removes element index at once: it no longer exists, its signals are cut and any work it does
    // is abandoned; the object itself is freed on the next turn of the event loop, so unloading an
    // element from inside its own signal is safe.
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
        element->deleteLater();
    }

    bool exists(int index) const { return m_elements.find(index) != m_elements.end(); }
    T* at(int index) const
    {
        auto it = m_elements.find(index);
        return it == m_elements.end() ? nullptr : it->second;
    }
    T* operator()(int index) const { return at(index); }
    int count() const { return static_cast<int>(m_elements.size()); }
    int ubound() const { return m_elements.empty() ? -1 : m_elements.rbegin()->first; }

private:
    QObject* m_form;
    QString m_name;
    Factory m_factory;
    std::map<int, T*> m_elements;
};

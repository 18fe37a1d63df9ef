// PLACEHOLDER: the Qt window.

#pragma once

// Which icon a row or status of the order details shows; the painting lives with the screens.
enum class SheetIcon {
    Hourglass, Card, Box, CheckCircle, Check, Pin, House, Seal, Bank, Dollar, Arrows, Clock, Timer,
    Calendar, Document, Warning, ErrorCircle, Cross, NoEntry, Shield, Building, Hash, Mail, Phone,
    Person, Car, Chat, Send, Bag, Branch, Copy, Download, Info, QrCode, ArrowRight, ChevronRight,
};

import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useAppStore } from '../core/store';
import { IconCheck, IconClose, IconSearch } from '../resources/icons';
import { searchLanguages } from './languages';

export function LanguageTab() {
  const { t } = useTranslation();
  const language = useAppStore((s) => s.language);
  const setLanguage = useAppStore((s) => s.setLanguage);
  const [query, setQuery] = useState('');
  const found = searchLanguages(query, (key) => t(key));
  return (
    <>
      <div className="settings-section-header">{t('settings.language.header')}</div>
      <div style={{ color: '#b5bac1' }}>{t('settings.language.desc')}</div>
      <div style={{ position: 'relative' }}>
        <IconSearch
          size={16}
          style={{ position: 'absolute', left: 12, top: 12, color: '#949ba4' }}
        />
        <input
          className="settings-search-input"
          style={{ paddingLeft: 36, paddingRight: 36 }}
          placeholder={t('settings.language.search_placeholder')}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        {query && (
          <button
            type="button"
            aria-label="clear"
            onClick={() => setQuery('')}
            style={{
              position: 'absolute',
              right: 8,
              top: 8,
              border: 'none',
              background: 'transparent',
              color: '#949ba4',
              cursor: 'pointer',
            }}
          >
            <IconClose size={16} />
          </button>
        )}
      </div>
      <div
        role="list"
        style={{
          display: 'flex',
          flexDirection: 'column',
          gap: 8,
          height: 'calc(85vh - 340px)',
          overflowY: 'auto',
        }}
      >
        {found.length === 0 && (
          <div className="settings-placeholder">{t('settings.language.no_results')}</div>
        )}
        {found.map((lang) => {
          const active = lang.code === language;
          return (
            <div
              key={lang.code}
              role="listitem"
              data-code={lang.code}
              className={`lang-option-item${active ? ' active' : ''}${lang.selectable ? '' : ' disabled-lang'}`}
              style={lang.selectable ? undefined : { opacity: 0.6, cursor: 'not-allowed' }}
              onClick={() => {
                if (lang.selectable) setLanguage(lang.code);
              }}
            >
              <span style={{ fontSize: 22 }}>{lang.flag}</span>
              <div style={{ flex: 1 }}>
                <div style={active ? { color: '#ffffff', fontWeight: 700 } : undefined}>
                  {t(lang.nameKey)}
                </div>
                <div style={{ color: '#949ba4', fontSize: 12 }}>{lang.native}</div>
              </div>
              {!lang.selectable && (
                <span
                  style={{
                    padding: '2px 8px',
                    borderRadius: 10,
                    background: '#4e5058',
                    color: '#dbdee1',
                    fontSize: 11,
                  }}
                >
                  {t('settings.language.coming_soon')}
                </span>
              )}
              {active && <IconCheck size={18} style={{ color: 'var(--accent-color)' }} />}
            </div>
          );
        })}
      </div>
    </>
  );
}
